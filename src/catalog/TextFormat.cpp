/*
 * Formats sizes and dates for display with the locale's separators, decodes Windows-1252 bytes and
 * UTF-8 characters, and finds or escapes control characters. LocaleSeparators::fromSystem reads
 * the separators that appendSizeText and appendDateText take. Those two write into a caller's
 * string, building the text in a stack buffer and appending it once where it fits; sizeText and
 * dateText wrap them. characterLength is the UTF-8 step behind the validity check, counting,
 * offsets and shortenText, and an invalid byte always counts as one character.
 * hasControlCharacters is a fast yes/no test, and appendControlEscaped rewrites C0, DEL and C1
 * controls as backslash escapes.
 */
#include "TextFormat.h"

#include "DateTime.h"
#include "TextCopy.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ocat {

namespace {
// The first separator character between two conversions of a strftime pattern.
std::string separatorOf(const char* pattern, const char* fallback)
{
    if (!pattern)
        return fallback;
    std::string_view p(pattern);
    // The last byte is never taken as a '%' because a conversion letter must follow it. Example:
    // "%d/%m/%Y" skips '%' and 'd', scans "/" up to the next '%', and returns "/".
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i] != '%')
            continue;
        std::size_t j = i + 1;
        while (j < p.size() && (p[j] == 'E' || p[j] == 'O' || p[j] == '-' || p[j] == '_'))
            ++j;
        // If modifiers run to the end of the pattern, j passes the end, k equals j, nothing is
        // returned and the loop ends.
        ++j; // the conversion letter
        std::size_t k = j;
        while (k < p.size() && p[k] != '%' && p[k] != ' ')
            ++k;
        // A space ends the scan, so "%d %m" finds nothing here and moves on to the next
        // conversion.
        if (k > j)
            return std::string(p.substr(j, k - j));
        i = j - 1;
    }
    return fallback;
}

// Only the last two decimal digits of v are written, so a year split as year / 100 and year % 100
// gives four digits.
void appendTwoDigits(std::string& out, int v)
{
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}
} // namespace

LocaleSeparators LocaleSeparators::fromSystem()
{
    LocaleSeparators sep;
    const lconv* lc = std::localeconv();
    // An empty thousands_sep, as under the C locale, leaves the default in LocaleSeparators
    // unchanged.
    if (lc && lc->thousands_sep && *lc->thousands_sep)
        sep.thousands = lc->thousands_sep;
    sep.date = separatorOf(nl_langinfo(D_FMT), "/");
    sep.time = separatorOf(nl_langinfo(T_FMT), ":");
    return sep;
}

void appendSizeText(std::string& out, double size, const LocaleSeparators& sep)
{
    if (!std::isfinite(size)) {
        out += std::isnan(size) ? "NaN" : (size > 0 ? "Inf" : "-Inf");
        return;
    }
    // Below about 9.2e18 the rounded value fits a long long, and to_chars is cheaper than printf.
    // Larger finite doubles have up to 309 digits, which the 400-byte buffer holds.
    double rounded = std::round(size); // halves away from zero
    char digits[400];
    char* end;
    if (std::fabs(rounded) < 9.2e18) {
        end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(rounded)).ptr;
    } else {
        int n = std::snprintf(digits, sizeof digits, "%.0f", rounded);
        end = digits + (n > 0 ? std::min<int>(n, sizeof digits - 1) : 0);
    }
    const char* p = digits;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    auto count = static_cast<std::size_t>(end - p);
    // The first group holds 1 to 3 digits. Example: "1234567" has count 7, lead 1 and groups 2,
    // and gives "1,234,567". "123456" has lead 3 and groups 1.
    std::size_t lead = count % 3 == 0 ? 3 : count % 3;
    const std::size_t groups = count > 3 ? (count - 1) / 3 : 0;
    const std::string_view thousands = sep.thousands;
    // The whole text is put together here and appended once: search rows
    // format a size each, and appending piece by piece cost more than the
    // digits.
    char text[96];
    // The estimate covers every digit, every separator and the sign. Long separators or huge
    // numbers fall through to the piecewise appends below.
    if (count + groups * thousands.size() + 1 <= sizeof text) {
        char* t = text;
        if (negative)
            *t++ = '-';
        std::memcpy(t, p, lead);
        t += lead;
        // With a one-byte separator, each group is written as one byte plus a fixed 3-byte copy.
        if (thousands.size() == 1) {
            for (std::size_t i = lead; i < count; i += 3) {
                t[0] = thousands[0];
                std::memcpy(t + 1, p + i, 3);
                t += 4;
            }
        } else {
            for (std::size_t i = lead; i < count; i += 3) {
                std::memcpy(t, thousands.data(), thousands.size());
                t += thousands.size();
                std::memcpy(t, p + i, 3);
                t += 3;
            }
        }
        out.append(text, static_cast<std::size_t>(t - text));
        return;
    }
    if (negative)
        out += '-';
    out.append(p, lead);
    for (std::size_t i = lead; i < count; i += 3) {
        out += thousands;
        out.append(p + i, 3);
    }
}

std::string sizeText(double size, const LocaleSeparators& sep)
{
    std::string s;
    appendSizeText(s, size, sep);
    return s;
}

void appendDateText(std::string& out, double value, const LocaleSeparators& sep)
{
    auto t = decodeDateTime(value);
    if (!t) {
        // A value decodeDateTime rejects is shown as zeros with the same layout and separators,
        // for example "00/00/0000 00:00".
        out += "00" + sep.date + "00" + sep.date + "0000 00" + sep.time + "00";
        return;
    }
    // Put together in place and appended once, like sizes (most separators
    // are a byte or two).
    if (sep.date.size() == 1 && sep.time.size() == 1) {
        char text[16];
        putTwoDigits(text, static_cast<unsigned>(t->day));
        text[2] = sep.date[0];
        putTwoDigits(text + 3, static_cast<unsigned>(t->month));
        text[5] = sep.date[0];
        putTwoDigits(text + 6, static_cast<unsigned>(t->year / 100));
        putTwoDigits(text + 8, static_cast<unsigned>(t->year % 100));
        text[10] = ' ';
        putTwoDigits(text + 11, t->hour);
        text[13] = sep.time[0];
        putTwoDigits(text + 14, t->minute);
        out.append(text, sizeof text);
        return;
    }
    constexpr std::size_t kMostSeparator = 16;
    if (sep.date.size() <= kMostSeparator && sep.time.size() <= kMostSeparator) {
        char text[12 + 3 * kMostSeparator];
        char* p = text;
        auto put = [&p](std::string_view piece) {
            std::memcpy(p, piece.data(), piece.size());
            p += piece.size();
        };
        p = putTwoDigits(p, t->day);
        put(sep.date);
        p = putTwoDigits(p, t->month);
        put(sep.date);
        p = putTwoDigits(p, t->year / 100);
        p = putTwoDigits(p, t->year % 100);
        *p++ = ' ';
        p = putTwoDigits(p, t->hour);
        put(sep.time);
        p = putTwoDigits(p, t->minute);
        out.append(text, static_cast<std::size_t>(p - text));
        return;
    }
    // Separators longer than kMostSeparator are appended piece by piece.
    appendTwoDigits(out, t->day);
    out += sep.date;
    appendTwoDigits(out, t->month);
    out += sep.date;
    appendTwoDigits(out, t->year / 100);
    appendTwoDigits(out, t->year % 100);
    out += ' ';
    appendTwoDigits(out, t->hour);
    out += sep.time;
    appendTwoDigits(out, t->minute);
}

std::string dateText(double value, const LocaleSeparators& sep)
{
    std::string s;
    appendDateText(s, value, sep);
    return s;
}

std::string catalogFileDate(const std::string& path, const LocaleSeparators& sep)
{
    // Any failure of open, fstat or localtime_r gives an empty text.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    // The descriptor is closed before rc is checked, so neither path keeps it open.
    int rc = ::fstat(fd, &st);
    ::close(fd);
    if (rc != 0)
        return {};
    std::tm local{};
    // Only whole seconds are used, and the CalendarTime below rounds them down to an even number
    // (37 s becomes 36 s).
    time_t when = st.st_mtim.tv_sec;
    if (!::localtime_r(&when, &local))
        return {};
    // Two-second resolution, as the catalogue list has always shown it.
    CalendarTime t{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec / 2 * 2,
                   0};
    return dateText(encodeDateTime(t), sep);
}

// ---- characters ------------------------------------------------------------

namespace {
// Windows-1252 0x80-0x9F; the undefined slots map to the C1 controls like Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
} // namespace

// Only bytes 0x80–0x9F differ from Latin-1. Every other byte is its own code point.
char32_t cp1252CodePoint(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return kCp1252High[byte - 0x80];
    return byte;
}

bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        // For a byte at 0x80 or above, characterLength returns 1 only when no valid sequence
        // starts there.
        std::size_t n = characterLength(text.substr(i));
        if (n == 1)
            return false;
        i += n;
    }
    return true;
}

std::size_t characterLength(std::string_view s)
{
    if (s.empty())
        return 0;
    auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80)
        return 1;
    std::size_t need;
    unsigned min;
    // C0 and C1 are excluded as lead bytes because any two-byte sequence they start would be
    // overlong.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        min = 0x10000;
    } else {
        return 1;
    }
    if (s.size() < need)
        return 1;
    // The mask keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4.
    unsigned cp = b0 & (0x7F >> need);
    for (std::size_t i = 1; i < need; ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80)
            return 1;
        cp = (cp << 6) | (b & 0x3F);
    }
    // These cases are rejected: overlong forms (E0 80 80 decodes to 0, below 0x800), values above
    // U+10FFFF (F4 90 80 80) and UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 1;
    return need;
}

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80)
            ++i;
        else
            i += characterLength(text.substr(i));
        ++count;
    }
    return count;
}

std::size_t characterOffset(std::string_view text, std::size_t index)
{
    std::size_t i = 0;
    // An index past the last character gives text.size().
    while (index > 0 && i < text.size()) {
        i += characterLength(text.substr(i));
        --index;
    }
    return i;
}

std::string shortenText(std::string_view text, long long max)
{
    std::size_t count = characterCount(text);
    if (max >= 0 && count <= static_cast<unsigned long long>(max))
        return std::string(text);
    // The head gets about half of max less the three dots, and the tail gets the rest. Example:
    // max 10 on 20 characters keeps 2, then "...", then the last 5.
    long long h = max / 2 - 3;
    if (h < 0)
        h = 0;
    // A max below 4 leaves only the tail or the dots. A negative max, which always shortens, gives
    // just "...".
    long long t = max - h - 3;
    if (t < 0)
        t = 0;
    std::string out(text.substr(0, characterOffset(text, static_cast<std::size_t>(h))));
    out += "...";
    // The tail t is never more than max, which is below count here, so count - t is a valid
    // character index.
    out += text.substr(characterOffset(text, count - static_cast<std::size_t>(t)));
    return out;
}

namespace {
bool isC0OrDel(unsigned char c) { return c < 0x20 || c == 0x7F; }
// U+0080-U+009F in UTF-8: C2 80 to C2 9F.
bool isC1At(std::string_view text, std::size_t i)
{
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}
void appendHexByte(std::string& out, unsigned char c)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
}
} // namespace

bool hasControlCharacters(std::string_view text)
{
    // Eight bytes at a time while they hold no byte below 0x20, no DEL and no
    // 0xC2 (the lead byte of C1 controls): nearly every name and path, which
    // search output and listings check row by row. A word that may hold one
    // is decided byte by byte from its start (no 0xC2 came before it).
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    auto anyByteBelow = [&](std::uint64_t w, std::uint64_t n) {
        // This flags a word exactly when some byte in it is below n, for n up to 0x80. The
        // positions it marks may be wrong, so the byte loop below decides from the word's start.
        return ((w - kOnes * n) & ~w & kHighs) != 0;
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen at a time where the processor has SSE2 (every x86-64): the
    // Folder column of a search row is a whole path.
    auto mayHoldOne = [](const char* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Unsigned min(v, 0x1F) equals v exactly for bytes at or below 0x1F.
        const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
        const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F));
        const __m128i lead = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2)));
        return _mm_movemask_epi8(_mm_or_si128(below, _mm_or_si128(del, lead))) != 0;
    };
    // The loop stops at the first block of sixteen that may hold a control. Blocks before it are
    // known to be clean, including of 0xC2.
    for (; i + 16 <= text.size(); i += 16) {
        if (mayHoldOne(text.data() + i))
            break;
    }
    // A clean end of sixteen bytes (overlapping those already looked at)
    // leaves no tail to look at byte by byte.
    if (i + 16 > text.size() && i < text.size() && text.size() >= 16 &&
        !mayHoldOne(text.data() + text.size() - 16))
        return false;
#endif
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        // XOR with repeated 0x7F or 0xC2 turns those bytes into zero, and a zero byte is the only
        // byte below 1.
        if (anyByteBelow(w, 0x20) || anyByteBelow(w ^ (kOnes * 0x7F), 1) ||
            anyByteBelow(w ^ (kOnes * 0xC2), 1))
            break;
    }
    for (; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // A 0xC2 not followed by 0x80–0x9F is an ordinary lead byte and is not counted.
        if (isC0OrDel(c) || (c == 0xC2 && isC1At(text, i)))
            return true;
    }
    return false;
}

void appendControlEscaped(std::string& out, std::string_view text)
{
    // plainFrom starts the current run of unescaped bytes, which is appended in one piece when an
    // escape or the end is reached.
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bool c1 = c == 0xC2 && isC1At(text, i);
        if (!isC0OrDel(c) && !c1)
            continue;
        out.append(text.substr(plainFrom, i - plainFrom));
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            appendHexByte(out, c);
        // A C1 control is written as two hex escapes, so C2 85 becomes "\xC2\x85". The index moves
        // past its second byte.
        if (c1)
            appendHexByte(out, static_cast<unsigned char>(text[++i]));
        plainFrom = i + 1;
    }
    out.append(text.substr(plainFrom));
}

std::string controlEscaped(std::string_view text)
{
    std::string out;
    // The reserve covers the text plus room for a few escapes.
    out.reserve(text.size() + 8);
    appendControlEscaped(out, text);
    return out;
}

} // namespace ocat
