#include "NameMatcher.h"

#include "CaseFold.h"
#include "ProcessorFeatures.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OCAT_WIDE_SCAN 1
#include <immintrin.h>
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
#if defined(OCAT_WIDE_SCAN)
    m_wide = processorHasAvx2();
#endif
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

void NameMatcher::setWideScan(bool on)
{
#if defined(OCAT_WIDE_SCAN)
    m_wide = on && processorHasAvx2();
#else
    (void)on;
#endif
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

#if defined(OCAT_WIDE_SCAN)
// The loop of find() below, 32 bytes at a time (64 where none starts): the
// same candidates in the same order.
__attribute__((target("avx2"))) bool NameMatcher::findWide(const char*& from, const char* end,
                                                           Hit& hit) const
{
    const std::size_t n = m_needle.size();
    const char* p = from;
#define OCAT_LOAD(at) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
#define OCAT_MASK(v) static_cast<unsigned>(_mm256_movemask_epi8(v))
    const __m256i first = _mm256_set1_epi8(static_cast<char>(m_needle.front()));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(m_needle.back()));
    const __m256i fold0 = _mm256_set1_epi8(static_cast<char>(m_foldMask[0]));
    const __m256i fold1 = _mm256_set1_epi8(static_cast<char>(m_foldMask[1]));
    const __m256i c4 = _mm256_set1_epi8(static_cast<char>(0xC4));
    const __m256i b0 = _mm256_set1_epi8(static_cast<char>(0xB0));
    const __m256i e2 = _mm256_set1_epi8(static_cast<char>(0xE2));
    const __m256i x84 = _mm256_set1_epi8(static_cast<char>(0x84));
    const __m256i x26 = _mm256_set1_epi8(0x26);
    const __m256i xE6 = _mm256_set1_epi8(static_cast<char>(0xE6));
    const __m256i x34 = _mm256_set1_epi8(0x34);
    const __m256i xB4 = _mm256_set1_epi8(static_cast<char>(0xB4));
    // The places of 32 bytes (letters folded), as a vector. (Macros: a
    // lambda would not be built for AVX2.)
#define OCAT_PLACES(at)                                                                       \
    _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(OCAT_LOAD(at), fold0), first),         \
                     _mm256_cmpeq_epi8(_mm256_or_si256(OCAT_LOAD((at) + n - 1), fold1), last))
// The same where no byte is folded.
#define OCAT_PLAIN_PLACES(at)                                                                 \
    _mm256_and_si256(_mm256_cmpeq_epi8(OCAT_LOAD(at), first),                                 \
                     _mm256_cmpeq_epi8(OCAT_LOAD((at) + n - 1), last))
// A cheaper test that passes every lead pair of a special (and a few
// others, which the exact test then drops): C4 and E2 are the bytes whose
// bits outside 0x26 are those of C0; B0 and 84 those whose bits outside 0x34
// are those of 80.
#define OCAT_MAYBE_SPECIAL(at)                                                                \
    _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(OCAT_LOAD(at), x26), xE6),             \
                     _mm256_cmpeq_epi8(_mm256_or_si256(OCAT_LOAD((at) + 1), x34), xB4))
    // Bytes compared as they are (case-sensitive, or no letter at either
    // end): no folding to do.
    const bool plain = !m_watchSpecials && m_foldMask[0] == 0 && m_foldMask[1] == 0;
    for (;;) {
        // Most stretches hold no place at all: 64 bytes go by on one test,
        // in a loop of its own for each kind of text.
        if (plain) {
            while (static_cast<std::size_t>(end - p) >= n + 64) {
                const __m256i any =
                    _mm256_or_si256(OCAT_PLAIN_PLACES(p), OCAT_PLAIN_PLACES(p + 32));
                if (!_mm256_testz_si256(any, any))
                    break;
                p += 64;
            }
        } else {
            while (static_cast<std::size_t>(end - p) >= n + 64) {
                __m256i any = _mm256_or_si256(OCAT_PLACES(p), OCAT_PLACES(p + 32));
                if (m_watchSpecials)
                    any = _mm256_or_si256(any, _mm256_or_si256(OCAT_MAYBE_SPECIAL(p),
                                                               OCAT_MAYBE_SPECIAL(p + 32)));
                if (!_mm256_testz_si256(any, any))
                    break;
                p += 64;
            }
        }
        if (static_cast<std::size_t>(end - p) < n + 32)
            break;
        unsigned m = OCAT_MASK(OCAT_PLACES(p));
        unsigned special = 0;
        if (m_watchSpecials) {
            __m256i a = OCAT_LOAD(p);
            __m256i a1 = OCAT_LOAD(p + 1);
            special = OCAT_MASK(_mm256_or_si256(
                _mm256_and_si256(_mm256_cmpeq_epi8(a, c4), _mm256_cmpeq_epi8(a1, b0)),
                _mm256_and_si256(_mm256_cmpeq_epi8(a, e2), _mm256_cmpeq_epi8(a1, x84))));
        }
        unsigned all = m | special;
        while (all) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(all));
            const char* q = p + bit;
            if (special & (1u << bit)) {
                hit = {q, false};
                return true;
            }
            if (verify(q)) {
                hit = {q, true};
                return true;
            }
            all &= all - 1;
        }
        p += 32;
    }
    from = p;
    return false;
#undef OCAT_LOAD
#undef OCAT_MASK
#undef OCAT_PLACES
#undef OCAT_PLAIN_PLACES
#undef OCAT_MAYBE_SPECIAL
}

// The first byte >= 0x80 from p on, or where fewer than 32 bytes are left.
__attribute__((target("avx2"))) const char* NameMatcher::firstHighByteWide(const char* p,
                                                                           const char* end) const
{
    for (; end - p >= 32; p += 32) {
        auto m = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
        if (m)
            return p + __builtin_ctz(m);
    }
    return p;
}
#endif

NameMatcher::Hit NameMatcher::find(const char* from, const char* end) const
{
    const char* p = from;
    if (p >= end || m_matchesAll)
        return {end, false};

    if (m_mode == Mode::NonAscii) {
        // Only names holding a byte >= 0x80 can contain a non-ASCII text.
#if defined(OCAT_WIDE_SCAN)
        if (m_wide) {
            p = firstHighByteWide(p, end);
            if (p < end && static_cast<unsigned char>(*p) >= 0x80)
                return {p, false};
        }
#endif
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
#if defined(OCAT_WIDE_SCAN)
    if (m_wide) {
        Hit hit;
        if (findWide(p, end, hit))
            return hit;
    }
#endif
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
