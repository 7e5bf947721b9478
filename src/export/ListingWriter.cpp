#include "ListingWriter.h"

#include "catalog/DateTime.h"
#include "catalog/TextCopy.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include <sys/mman.h>

namespace ocat::listing {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
constexpr std::size_t kFirstBufferBytes = std::size_t{64} << 10;

// Characters of a text; most names are ASCII, which is told by OR-ing
// eight bytes at a time and testing their high bits once.
inline std::size_t charCount(std::string_view s)
{
    const char* d = s.data();
    const std::size_t n = s.size();
    std::uint64_t high = 0;
    if (n >= 8) {
        std::uint64_t w;
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&w, d + i, 8);
            high |= w;
        }
        std::memcpy(&w, d + n - 8, 8);
        high |= w;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            high |= static_cast<unsigned char>(d[i]);
    }
    if ((high & 0x8080808080808080ull) == 0)
        return n;
    return characterCount(s);
}

bool isAscii(std::string_view s) { return charCount(s) == s.size(); }

// A text with at least 32 readable bytes from its start (a padded source):
// a short one is one fixed-size move, which may write up to 32 bytes (lines
// reserve that much slack; what lies past the text is overwritten by what
// follows or left past the line's end).
inline char* putPadded(char* p, std::string_view s)
{
    if (s.size() <= 32)
        std::memcpy(p, s.data(), 32);
    else
        std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// charCount of a padded text: for a short one, whether any of its bytes has
// the top bit set is told from 32 bytes read at once.
inline std::size_t paddedCharCount(std::string_view s)
{
    const std::size_t n = s.size();
    if (n > 32)
        return charCount(s);
    // The high bits of the 32 bytes gathered into one word (eight at a time:
    // multiplying by this constant moves each byte's top bit into the top
    // byte), then those past the text dropped. No branch depends on the
    // length, which varies from name to name.
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + 8 * i, 8);
        high |= (((w & 0x8080808080808080ull) >> 7) * 0x0102040810204080ull >> 56) << (8 * i);
    }
    if ((high & ((std::uint64_t{1} << n) - 1)) == 0)
        return n;
    return characterCount(s);
}

constexpr std::size_t kSpaceRun = 32;
constexpr char kSpaces[kSpaceRun + 1] = "                                ";

// Writes k spaces; a short run is one fixed-size store, which may write up
// to kSpaceRun bytes (lines reserve that much slack).
inline char* putSpaces(char* p, long long k)
{
    if (k <= 0)
        return p;
    if (k <= static_cast<long long>(kSpaceRun))
        std::memcpy(p, kSpaces, kSpaceRun);
    else
        std::memset(p, ' ', static_cast<std::size_t>(k));
    return p + k;
}

// Text of a value for one line: either in the caller's small buffer or, for

// The pages of a new block for a part of a listing, asked for in one call:
// the parts made while the first pass runs fill megabytes of new memory,
// and faulting it in a page at a time cost about a tenth of the listing's
// processor time (Linux 5.14 on; before, the pages come as they are used).
void populate(char* p, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const std::uintptr_t page = 4096;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

} // namespace

LineBuffer::LineBuffer(ListingSink* sink) : m_sink(sink)
{
    m_block.capacity = kFirstBufferBytes;
    m_block.data = std::make_unique_for_overwrite<char[]>(m_block.capacity);
}

void LineBuffer::makeRoom(std::size_t n)
{
    if (m_sink) {
        flush();
        // Small listings stay in a small block; big ones soon write in
        // big pieces.
        std::size_t wanted = std::max(n, std::min(2 * m_block.capacity, kBufferBytes));
        if (wanted > m_block.capacity) {
            m_block.capacity = wanted;
            m_block.data = std::make_unique_for_overwrite<char[]>(m_block.capacity);
        }
        return;
    }
    std::size_t wanted = std::max(m_block.size + n, 2 * m_block.capacity);
    auto bigger = std::make_unique_for_overwrite<char[]>(wanted);
    populate(bigger.get(), wanted);
    std::memcpy(bigger.get(), m_block.data.get(), m_block.size);
    m_block.data = std::move(bigger);
    m_block.capacity = wanted;
}

void LineBuffer::flush()
{
    if (m_sink && m_block.size > 0) {
        m_sink->write(m_block.text());
        m_block.size = 0;
    }
}

TextBlock LineBuffer::take(TextBlock next)
{
    if (!next.data) {
        // The next part of a listing is likely as long as this one.
        next.capacity = m_block.capacity;
        next.data = std::make_unique_for_overwrite<char[]>(next.capacity);
        populate(next.data.get(), next.capacity);
    }
    next.size = 0;
    std::swap(m_block, next);
    return next;
}

namespace {

// Decimal digits of v (1 for 0), for v below 10^15.
inline std::size_t decimalDigits(std::uint64_t v)
{
    static constexpr std::uint64_t kPowers[16] = {1ull,
                                                  10ull,
                                                  100ull,
                                                  1000ull,
                                                  10000ull,
                                                  100000ull,
                                                  1000000ull,
                                                  10000000ull,
                                                  100000000ull,
                                                  1000000000ull,
                                                  10000000000ull,
                                                  100000000000ull,
                                                  1000000000000ull,
                                                  10000000000000ull,
                                                  100000000000000ull,
                                                  1000000000000000ull};
    // Bits to digits, then one correction: 2^b <= v < 2^(b+1) spans at most
    // two digit counts. No power of ten above 1 is odd, so v | 1 compares
    // alike and makes 0 count one digit.
    const std::uint64_t x = v | 1;
    const int bits = 64 - std::countl_zero(x);
    const auto t = static_cast<std::size_t>((bits * 1233) >> 12);
    return t + (x < kPowers[t] ? 0 : 1);
}

} // namespace

// Sizes below 10^15 bytes are formatted three digits at a time from a table
// of "separator + three digits" when the separator is one byte.
SizeTexts::SizeTexts(const LocaleSeparators& sep)
    : m_sep(sep), m_asciiSep(isAscii(sep.thousands)), m_oneByte(sep.thousands.size() == 1)
{
    for (unsigned i = 0; i < 1000; ++i) {
        m_groups[i][0] = m_oneByte ? sep.thousands[0] : ',';
        m_groups[i][1] = static_cast<char>('0' + i / 100);
        m_groups[i][2] = static_cast<char>('0' + i / 10 % 10);
        m_groups[i][3] = static_cast<char>('0' + i % 10);
    }
}

std::size_t SizeTexts::format(double size, ValueText& out) const { return formatInLine(size, out); }

// Inlined into both paths of a file line: a call per value cost more than
// the copies.
[[gnu::always_inline]] inline std::size_t SizeTexts::formatInLine(double size, ValueText& out) const
{
    if (size >= 0 && size < 1e15) {
        auto whole = static_cast<std::uint64_t>(size);
        if (static_cast<double>(whole) == size) {
            if (m_oneByte) {
                // All five groups of "separator + three digits" a size below
                // 10^15 can have, backwards from the end of the room; the
                // text starts where its digits do. No loop over the groups:
                // sizes of every magnitude are mixed, and a loop's exit
                // would be mispredicted on most lines. The groups come from
                // two halves of six digits, so no division waits for more
                // than one other.
                char* end = out.small + ValueText::kRoom;
                const auto high = static_cast<std::uint32_t>(whole / 1000000); // < 10^9
                const auto low = static_cast<std::uint32_t>(whole % 1000000);
                std::memcpy(end - 4, m_groups[low % 1000], 4);
                std::memcpy(end - 8, m_groups[low / 1000], 4);
                std::memcpy(end - 12, m_groups[high % 1000], 4);
                std::memcpy(end - 16, m_groups[high / 1000 % 1000], 4);
                std::memcpy(end - 20, m_groups[high / 1000000], 4);
                const std::size_t digits = decimalDigits(whole);
                const std::size_t length = digits + (digits - 1) / 3;
                out.text = std::string_view(end - length, length);
                return m_asciiSep ? length : charCount(out.text);
            }
            if (m_sep.thousands.size() <= 4) {
                char digits[24];
                char* end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
                auto count = static_cast<std::size_t>(end - digits);
                std::size_t lead = count % 3 == 0 ? 3 : count % 3;
                char* p = out.small;
                std::memcpy(p, digits, lead);
                p += lead;
                std::size_t groups = 0;
                for (std::size_t i = lead; i < count; i += 3, ++groups) {
                    p = putShortText(p, m_sep.thousands);
                    std::memcpy(p, digits + i, 3);
                    p += 3;
                }
                out.text = std::string_view(out.small, static_cast<std::size_t>(p - out.small));
                return count + groups * charCount(m_sep.thousands);
            }
        }
    }
    out.large.clear();
    appendSizeText(out.large, size, m_sep);
    out.text = out.large;
    return charCount(out.text);
}

namespace {

// Each year from 1 to 9999 (and the start of 10000): its first day, counted
// from 1 January 0001, and its digits. Only the years a listing's dates fall
// in are touched, so they stay in the processor's nearest cache however many
// distinct days there are.
struct YearEntry {
    std::int32_t start;
    char digits[4];
};
constexpr int kLastYear = 9999;
constexpr std::int64_t kDaysBeforeYearOne = 693593; // 0001-01-01 is day -693593

constexpr auto kYears = [] {
    std::array<YearEntry, kLastYear + 1> years{};
    std::int32_t start = 0;
    for (int i = 0; i <= kLastYear; ++i) {
        const int y = i + 1;
        years[static_cast<std::size_t>(i)].start = start;
        auto* d = years[static_cast<std::size_t>(i)].digits;
        d[0] = static_cast<char>('0' + y / 1000 % 10);
        d[1] = static_cast<char>('0' + y / 100 % 10);
        d[2] = static_cast<char>('0' + y / 10 % 10);
        d[3] = static_cast<char>('0' + y % 10);
        const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
        start += leap ? 366 : 365;
    }
    return years;
}();

} // namespace

DateTexts::DateTexts(const LocaleSeparators& sep)
    : m_sep(sep), m_ascii(isAscii(sep.date) && isAscii(sep.time)),
      m_singleByte(sep.date.size() == 1 && sep.time.size() == 1),
      m_fits(2 * sep.date.size() + sep.time.size() + 14 <= ValueText::kRoom)
{
    // Day and month of each day of a common year, then of a leap year:
    // "dd/mm/" with a one-byte separator, else "ddmm".
    static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int leap = 0; leap < 2; ++leap) {
        std::size_t at = static_cast<std::size_t>(leap) * 366;
        for (int month = 1; month <= 12; ++month) {
            const int length = kMonthDays[month - 1] + (month == 2 ? leap : 0);
            for (int day = 1; day <= length; ++day) {
                char* d = m_dayMonth[at++].data();
                d = putTwoDigits(d, static_cast<unsigned>(day));
                if (m_singleByte)
                    *d++ = sep.date[0];
                d = putTwoDigits(d, static_cast<unsigned>(month));
                if (m_singleByte)
                    *d = sep.date[0];
            }
        }
    }
}

std::size_t DateTexts::format(double value, ValueText& out) { return formatInLine(value, out); }

[[gnu::always_inline]] inline std::size_t DateTexts::formatInLine(double value, ValueText& out)
{
    // Truncated towards zero, as std::trunc does (exact in this range);
    // rounding halves up, as std::round does for these non-negative values
    // (adding 0.5 is exact from 0.5 on) without its library call.
    std::int64_t n = 0, ms = 0;
    const bool inRange = m_fits && value > -693594.0 && value < 2958466.0;
    if (inRange) {
        auto days = static_cast<std::int64_t>(value);
        double fraction = std::fabs(value - static_cast<double>(days)) * 86400000.0;
        ms = fraction < 0.5 ? std::int64_t{0} : static_cast<std::int64_t>(fraction + 0.5);
        if (ms >= 86400000) {
            ms -= 86400000;
            days += value >= 0 ? 1 : -1;
        }
        n = days + kDaysBeforeYearOne;
    }
    // Outside the years 1-9999 (also after rounding; or not a number) the
    // shared formatter decides.
    if (!inRange || n < 0 || n >= kYears[kLastYear].start) {
        out.large.clear();
        appendDateText(out.large, value, m_sep);
        out.text = out.large;
        return charCount(out.text);
    }
    // Years since 0001 from the mean year's length, set right by the table.
    auto year = static_cast<std::size_t>(n * 400 / 146097);
    if (year >= kLastYear)
        year = kLastYear - 1;
    if (n < kYears[year].start)
        --year;
    else if (n >= kYears[year + 1].start)
        ++year;
    const auto dayOfYear = static_cast<std::size_t>(n - kYears[year].start);
    const bool leap = kYears[year + 1].start - kYears[year].start == 366;
    const char* dayMonth = m_dayMonth[(leap ? 366 : 0) + dayOfYear].data();
    const auto minutes = static_cast<unsigned>(ms / 60000);
    char* p = out.small;
    if (m_singleByte) {
        std::memcpy(p, dayMonth, 8); // "dd/mm/" and two bytes the year overwrites
        std::memcpy(p + 6, kYears[year].digits, 4);
        p[10] = ' ';
        putTwoDigits(p + 11, minutes / 60);
        p[13] = m_sep.time[0];
        putTwoDigits(p + 14, minutes % 60);
        p += 16;
    } else {
        p = putShortText(p, std::string_view(dayMonth, 2));
        p = putShortText(p, m_sep.date);
        p = putShortText(p, std::string_view(dayMonth + 2, 2));
        p = putShortText(p, m_sep.date);
        p = putShortText(p, std::string_view(kYears[year].digits, 4));
        *p++ = ' ';
        p = putTwoDigits(p, minutes / 60);
        p = putShortText(p, m_sep.time);
        p = putTwoDigits(p, minutes % 60);
    }
    out.text = std::string_view(out.small, static_cast<std::size_t>(p - out.small));
    return m_ascii ? out.text.size() : charCount(out.text);
}

namespace {

constexpr std::string_view kFolderWord = "Folder";

// A value formatted into its small buffer (not the rare one in `large`) has
// readable bytes after it.
inline bool isSmall(const ValueText& v) { return v.text.data() != v.large.data(); }

inline char* putValue(char* p, const ValueText& v)
{
    return isSmall(v) ? putPadded(p, v.text) : putShortText(p, v.text);
}

// A value in a column of the given width, filler before it when right-aligned.
// Padded: the value is a ValueText's, with readable bytes after it.
template <bool Padded>
inline char* column(char* p, std::string_view value, std::size_t chars, int width,
                    ListingOptions::Align align)
{
    long long k = static_cast<long long>(width) - static_cast<long long>(chars);
    if (align == ListingOptions::Align::Right)
        p = putSpaces(p, k);
    p = Padded ? putPadded(p, value) : putShortText(p, value);
    if (align == ListingOptions::Align::Left)
        p = putSpaces(p, k);
    return p;
}

} // namespace

ListingWriter::ListingWriter(const ListingOptions& options, ListingSink* sink)
    : m_o(options), m_out(sink), m_sizes(options.separators), m_dates(options.separators),
      m_custom(options.layout == ListingOptions::Layout::Custom)
{
    // Everything of a line but its indentation, its text and its values.
    auto positive = [](int v) { return static_cast<std::size_t>(v > 0 ? v : 0); };
    m_lineSlack = 3 + positive(options.pathWidth) + positive(options.sizeWidth) +
                  positive(options.dateWidth) + 2 * options.detailSeparator.size() +
                  kFolderWord.size() + options.lineEnd.size() + kSpaceRun;
    m_plainColumns = !m_custom && !options.fullPaths && !options.escapeControls &&
                     options.sizeDetail && options.dateDetail &&
                     options.sizeAlign == ListingOptions::Align::Right &&
                     options.dateAlign == ListingOptions::Align::Right && options.pathWidth >= 0 &&
                     options.lineEnd.size() == 1;
    if (m_plainColumns)
        m_lineEndByte = options.lineEnd[0];
}

inline std::string_view ListingWriter::displayed(std::string_view text)
{
    if (!m_o.escapeControls || !hasControlCharacters(text))
        return text;
    m_escaped = controlEscaped(text);
    return m_escaped;
}

// The path column: the text shortened to the width, then filler spaces.
inline char* ListingWriter::pathColumn(char* p, std::string_view text, bool padded)
{
    const long long width = m_o.pathWidth;
    std::size_t count = padded ? paddedCharCount(text) : charCount(text);
    if (width >= 0 && count <= static_cast<unsigned long long>(width)) {
        p = padded ? putPadded(p, text) : putShortText(p, text);
    } else {
        std::string shortened = shortenText(text, width);
        count = charCount(shortened);
        p = putShortText(p, shortened);
    }
    return putSpaces(p, width - static_cast<long long>(count));
}

void ListingWriter::folderLine(std::string_view name, unsigned level)
{
    std::string_view text = displayed(m_o.fullPaths ? std::string_view(m_path) : name);
    long long indent = m_custom ? indentOf(level) : 0;
    char* p = m_out.reserve(static_cast<std::size_t>(indent) + text.size() + m_lineSlack);
    if (m_custom) {
        p = putSpaces(p, indent);
        p = putShortText(p, text);
        if (m_o.sizeDetail) {
            p = putShortText(p, m_o.detailSeparator);
            p = putShortText(p, kFolderWord);
        }
    } else {
        p = pathColumn(p, text, m_namesPadded && text.data() == name.data());
        if (m_o.sizeDetail)
            p = column<false>(p, kFolderWord, kFolderWord.size(), m_o.sizeWidth, m_o.sizeAlign);
    }
    p = putShortText(p, m_o.lineEnd);
    m_out.commit(p);
}

void ListingWriter::fileLine(unsigned folderLevel, std::string_view name, double size,
                             double modified)
{
    if (m_plainColumns && m_namesPadded) {
        // Nine lines in ten of `ocat list`: the general path below with its
        // choices made once (a million lines spent a tenth of their time on them).
        const std::size_t sizeChars = m_sizes.formatInLine(size, m_size);
        const std::size_t dateChars = m_dates.formatInLine(modified, m_date);
        const std::size_t count = paddedCharCount(name);
        const auto pathWidth = static_cast<std::size_t>(m_o.pathWidth);
        if (isSmall(m_size) && isSmall(m_date) && count <= pathWidth) {
            char* p =
                m_out.reserve(name.size() + m_size.text.size() + m_date.text.size() + m_lineSlack);
            p = putPadded(p, name);
            p = putSpaces(p, static_cast<long long>(pathWidth - count));
            p = putSpaces(p, static_cast<long long>(m_o.sizeWidth) -
                                 static_cast<long long>(sizeChars));
            p = putPadded(p, m_size.text);
            p = putSpaces(p, static_cast<long long>(m_o.dateWidth) -
                                 static_cast<long long>(dateChars));
            p = putPadded(p, m_date.text);
            *p++ = m_lineEndByte;
            m_out.commit(p);
            return;
        }
    }
    std::string_view text = name;
    if (m_o.fullPaths) {
        m_filePath = m_path;
        appendPathComponent(m_filePath, name, m_sep);
        text = m_filePath;
    }
    text = displayed(text);
    const bool padded = m_namesPadded && text.data() == name.data();
    std::size_t sizeChars = 0, dateChars = 0;
    m_size.text = {};
    m_date.text = {};
    if (m_o.sizeDetail)
        sizeChars = m_sizes.formatInLine(size, m_size);
    if (m_o.dateDetail)
        dateChars = m_dates.formatInLine(modified, m_date);
    long long indent = m_custom ? indentOf(folderLevel + 1) : 0;
    char* p = m_out.reserve(static_cast<std::size_t>(indent) + text.size() + m_size.text.size() +
                            m_date.text.size() + m_lineSlack);
    if (m_custom) {
        p = putSpaces(p, indent);
        p = padded ? putPadded(p, text) : putShortText(p, text);
        if (m_o.sizeDetail) {
            p = putShortText(p, m_o.detailSeparator);
            p = putValue(p, m_size);
        }
        if (m_o.dateDetail) {
            p = putShortText(p, m_o.detailSeparator);
            p = putValue(p, m_date);
        }
    } else {
        p = pathColumn(p, text, padded);
        if (m_o.sizeDetail)
            p = isSmall(m_size)
                    ? column<true>(p, m_size.text, sizeChars, m_o.sizeWidth, m_o.sizeAlign)
                    : column<false>(p, m_size.text, sizeChars, m_o.sizeWidth, m_o.sizeAlign);
        if (m_o.dateDetail)
            p = isSmall(m_date)
                    ? column<true>(p, m_date.text, dateChars, m_o.dateWidth, m_o.dateAlign)
                    : column<false>(p, m_date.text, dateChars, m_o.dateWidth, m_o.dateAlign);
    }
    p = putShortText(p, m_o.lineEnd);
    m_out.commit(p);
}

} // namespace ocat::listing
