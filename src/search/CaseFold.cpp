/*
 * Brings names into one comparable UTF-8 form for searching. normalizeText decodes each character
 * from UTF-8, or byte by byte from Windows-1252 when the text is not valid UTF-8. It lowers the
 * character through lowerCodePoint when asked and re-encodes it with appendUtf8. lowerCodePoint
 * handles ASCII itself and looks other code points up in a sorted table of runs.
 */
#include "CaseFold.h"

#include "catalog/TextFormat.h"

#include <algorithm>
#include <cstdint>

namespace ocat {

namespace {

// A run maps count code points, starting at first and stride apart, by adding delta to each. For
// example, first 0x100, count 3, stride 2 and delta 1 lowers 0x100, 0x102 and 0x104 and leaves
// 0x101 alone.
struct FoldRun {
    std::uint32_t first;
    std::uint32_t count;
    std::int32_t delta;
    std::uint32_t stride;
};

constexpr FoldRun kFoldRuns[] = {
#include "CaseFoldTable.inc"
};

void appendUtf8(std::string& out, char32_t cp)
{
    // Example: 0xE9 is below 0x800, so it becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the well-formed sequence of n bytes at p.
char32_t decodeUtf8(const char* p, std::size_t n)
{
    auto b0 = static_cast<unsigned char>(p[0]);
    if (n == 1)
        return b0;
    // The lead byte keeps its low 7 - n bits. For C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 =
    // 0xE9.
    char32_t cp = b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
    return cp;
}

} // namespace

char32_t lowerCodePoint(char32_t cp)
{
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    // The last run starting at or before cp is the only one that can hold it.
    const FoldRun* end = std::end(kFoldRuns);
    // upper_bound needs kFoldRuns sorted by first; it returns the first run that starts after cp.
    const FoldRun* it = std::upper_bound(std::begin(kFoldRuns), end, cp,
                                         [](char32_t v, const FoldRun& r) { return v < r.first; });
    if (it == std::begin(kFoldRuns))
        return cp;
    const FoldRun& r = *(it - 1);
    std::uint32_t offset = cp - r.first;
    // Code points between a run's steps, or past its count, are left as they are. A stride of zero
    // would divide by zero here.
    if (offset % r.stride != 0 || offset / r.stride >= r.count)
        return cp;
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + r.delta);
}

void normalizeText(std::string_view text, bool lower, std::string& out)
{
    out.clear();
    // An invalid text is read wholly as Windows-1252, even where some of its bytes would form
    // valid UTF-8 sequences.
    bool utf8 = isValidUtf8(text);
    if (utf8 && !lower) {
        out.assign(text);
        return;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(lower && b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        char32_t cp;
        if (utf8) {
            std::size_t n = characterLength(text.substr(i));
            cp = decodeUtf8(text.data() + i, n);
            i += n;
        } else {
            cp = cp1252CodePoint(b);
            ++i;
        }
        appendUtf8(out, lower ? lowerCodePoint(cp) : cp);
    }
}

} // namespace ocat
