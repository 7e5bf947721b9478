#include "NameMatcher.h"

#include "CaseFold.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ocat {

namespace {

bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// U+0130 (C4 B0) and U+212A (E2 84 AA) lower-case to "i" and "k"; matching
// the lead pair is enough to send the name to the full comparison.
bool specialAt(const char* p, const char* end)
{
    if (end - p < 2)
        return false;
    auto a = static_cast<unsigned char>(p[0]);
    auto b = static_cast<unsigned char>(p[1]);
    return (a == 0xC4 && b == 0xB0) || (a == 0xE2 && b == 0x84);
}

#if defined(__SSE2__)
inline __m128i loadu(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline unsigned maskOf(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
#endif

} // namespace

NameMatcher::NameMatcher(std::string_view pattern, bool caseSensitive)
    : m_caseSensitive(caseSensitive)
{
    normalizeText(pattern, !caseSensitive, m_needle);
    m_matchesAll = m_needle.empty();
    if (!isAscii(m_needle)) {
        m_mode = Mode::NonAscii;
    } else if (caseSensitive) {
        m_mode = Mode::Exact;
    } else {
        m_mode = Mode::AsciiBlind;
        m_watchSpecials = m_needle.find_first_of("ik") != std::string::npos;
        if (!m_needle.empty()) {
            m_foldMask[0] = isAsciiLetter(static_cast<unsigned char>(m_needle.front())) ? 0x20 : 0;
            m_foldMask[1] = isAsciiLetter(static_cast<unsigned char>(m_needle.back())) ? 0x20 : 0;
        }
    }
}

bool NameMatcher::matches(std::string_view name) const
{
    if (m_matchesAll)
        return true;
    const char* b = name.data();
    const char* e = b + name.size();
    Hit cursor = find(b, e);
    return checkName(b, e, e, cursor);
}

bool NameMatcher::matchesSlowly(std::string_view name) const
{
    normalizeText(name, !m_caseSensitive, m_scratch);
    return m_scratch.find(m_needle) != std::string::npos;
}

bool NameMatcher::verify(const char* p) const
{
    std::size_t n = m_needle.size();
    if (m_mode == Mode::Exact)
        return std::memcmp(p, m_needle.data(), n) == 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(p[i]);
        if (c >= 'A' && c <= 'Z')
            c += 32;
        if (c != static_cast<unsigned char>(m_needle[i]))
            return false;
    }
    return true;
}

NameMatcher::Hit NameMatcher::find(const char* from, const char* end) const
{
    const char* p = from;
    if (p >= end || m_matchesAll)
        return {end, false};

    if (m_mode == Mode::NonAscii) {
        // Only names holding a byte >= 0x80 can contain a non-ASCII text.
#if defined(__SSE2__)
        for (; end - p >= 16; p += 16) {
            unsigned m = maskOf(loadu(p));
            if (m)
                return {p + __builtin_ctz(m), false};
        }
#endif
        for (; p < end; ++p)
            if (static_cast<unsigned char>(*p) >= 0x80)
                return {p, false};
        return {end, false};
    }

    const std::size_t n = m_needle.size();
#if defined(__SSE2__)
    // Candidates are positions whose first and last bytes agree with the
    // text's (letters folded by OR-ing 0x20); each is then verified in full.
    const __m128i first = _mm_set1_epi8(static_cast<char>(m_needle.front()));
    const __m128i last = _mm_set1_epi8(static_cast<char>(m_needle.back()));
    const __m128i fold0 = _mm_set1_epi8(static_cast<char>(m_foldMask[0]));
    const __m128i fold1 = _mm_set1_epi8(static_cast<char>(m_foldMask[1]));
    const __m128i c4 = _mm_set1_epi8(static_cast<char>(0xC4));
    const __m128i b0 = _mm_set1_epi8(static_cast<char>(0xB0));
    const __m128i e2 = _mm_set1_epi8(static_cast<char>(0xE2));
    const __m128i x84 = _mm_set1_epi8(static_cast<char>(0x84));
    // Both loads (at p and at p + n - 1, and p + 1 for the specials) stay in bounds.
    while (static_cast<std::size_t>(end - p) >= n + 16) {
        __m128i a = loadu(p);
        __m128i z = loadu(p + n - 1);
        unsigned m = maskOf(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fold0), first),
                                          _mm_cmpeq_epi8(_mm_or_si128(z, fold1), last)));
        unsigned special = 0;
        if (m_watchSpecials) {
            __m128i a1 = loadu(p + 1);
            special =
                maskOf(_mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(a, c4), _mm_cmpeq_epi8(a1, b0)),
                                    _mm_and_si128(_mm_cmpeq_epi8(a, e2), _mm_cmpeq_epi8(a1, x84))));
        }
        unsigned all = m | special;
        while (all) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(all));
            const char* q = p + bit;
            if (special & (1u << bit))
                return {q, false};
            if (verify(q))
                return {q, true};
            all &= all - 1;
        }
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        if (m_watchSpecials && specialAt(p, end))
            return {p, false};
        if (static_cast<std::size_t>(end - p) >= n && verify(p))
            return {p, true};
    }
    return {end, false};
}

} // namespace ocat
