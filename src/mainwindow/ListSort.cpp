/*
 * Maps sort modes to a column and direction, and builds and compares the keys the list models sort
 * by. Modes come in pairs, an ascending mode followed by its descending one: sortCaption takes
 * mode / 2 as the column in kColumns, and an odd mode is descending. Names are compared through
 * NameKeys: a name whose characters before a four-character tail are all digits sorts as a number,
 * and other names sort by collation keys from a CollationArena, with an eight-byte prefix that
 * settles most comparisons in one integer test. Sizes and dates get comparators that give NaN and
 * out-of-range dates a fixed place.
 */
#include "ListSort.h"

#include "catalog/Catalog.h"
#include "catalog/TextFormat.h"

#include <array>
#include <clocale>
#include <cmath>
#include <cstring>

namespace ocat {

namespace {

struct ColumnModes {
    std::string_view caption;
    // The column's ascending mode; its descending mode is ascending + 1.
    int ascending;
};

// The order must follow the mode numbering, since sortCaption indexes this array by mode / 2.
constexpr std::array<ColumnModes, 5> kColumns{{
    {"Name", smNameAsc},
    {"Size", smSizeAsc},
    {"Modified", smDateAsc},
    {"Folder", smFolderAsc},
    {"Catalog", smCatalogAsc},
}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

} // namespace

SortKey sortKeyOf(int mode)
{
    switch (mode) {
    case smNameAsc:
    case smNameDesc:
        return SortKey::Name;
    case smSizeAsc:
    case smSizeDesc:
        return SortKey::Size;
    case smDateAsc:
    case smDateDesc:
        return SortKey::Modified;
    case smFolderAsc:
    case smFolderDesc:
        return SortKey::Folder;
    case smCatalogAsc:
    case smCatalogDesc:
        return SortKey::Catalog;
    default:
        return SortKey::None;
    }
}

// An unknown mode is never descending, whatever its parity.
bool isDescending(int mode) { return sortKeyOf(mode) != SortKey::None && mode % 2 == 1; }

std::string_view sortCaption(int mode)
{
    if (sortKeyOf(mode) == SortKey::None)
        return {};
    return kColumns[static_cast<std::size_t>(mode / 2)].caption;
}

// Clicking the active column flips its direction; clicking any other column starts it ascending;
// an unknown caption leaves the mode as it is. With mode smNameAsc, a click on "Name" gives
// smNameAsc + 1, and a second click gives smNameAsc back.
int sortModeAfterClick(int mode, std::string_view caption)
{
    for (const auto& column : kColumns) {
        if (column.caption != caption)
            continue;
        if (mode == column.ascending)
            return column.ascending + 1;
        if (mode == column.ascending + 1)
            return column.ascending;
        return column.ascending;
    }
    return mode;
}

// ---- collation keys ----------------------------------------------------------

CollationArena::CollationArena()
{
    // Queries the collation locale without changing it; the choice is fixed for the arena's
    // lifetime.
    const char* name = std::setlocale(LC_COLLATE, nullptr);
    std::string_view locale = name ? name : "C";
    // These locales are treated as byte order, so the text itself serves as its key with no
    // strxfrm call and no copy.
    m_bytewise = locale == "C" || locale == "POSIX" || locale == "C.UTF-8" || locale == "C.utf8";
}

std::string_view CollationArena::keyOf(std::string_view text)
{
    if (m_bytewise)
        return text;
    // strxfrm reads a terminated text (up to a NUL byte, as strcoll does).
    m_source.assign(text.data(), text.size());
    // Starts with room for four output bytes per input byte plus 32; strxfrm reports the full
    // length it needs, and a value at or above the buffer size means the output was cut, so it
    // runs once more at exactly that size.
    if (m_buffer.size() < 4 * text.size() + 32)
        m_buffer.resize(4 * text.size() + 32);
    std::size_t need = std::strxfrm(m_buffer.data(), m_source.c_str(), m_buffer.size());
    if (need >= m_buffer.size()) {
        m_buffer.resize(need + 1);
        need = std::strxfrm(m_buffer.data(), m_source.c_str(), m_buffer.size());
    }
    // m_buffer is reused by the next call, so the key is passed to m_keys.add and the view it
    // returns is what the caller keeps.
    return m_keys.add(std::string_view(m_buffer.data(), need));
}

std::string_view CollationArena::zeroKey()
{
    // Worked out once and cached, since every non-numeric name is compared against it.
    if (!m_zero)
        m_zero = keyOf("0");
    return *m_zero;
}

namespace {
// Big-endian, zero-padded: ordering the numbers agrees with ordering the
// keys bytewise wherever they differ.
std::uint64_t keyPrefix(std::string_view key)
{
    // Short keys are padded with zero bytes: "ab" gives 0x6162000000000000.
    std::uint64_t p = 0;
    for (std::size_t i = 0; i < 8; ++i)
        p = (p << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return p;
}
} // namespace

TextKey textKey(std::string_view text, CollationArena* arena)
{
    TextKey key;
    key.text = text;
    // Without an arena only the text is kept, and compareTextKeys falls back to collate.
    if (arena) {
        key.key = arena->keyOf(text);
        key.hasKey = true;
        key.prefix = keyPrefix(key.key);
    }
    return key;
}

int compareTextKeys(const TextKey& a, const TextKey& b)
{
    if (!a.hasKey || !b.hasKey)
        return sign(collate(a.text, b.text));
    // Prefixes differ only where the first eight key bytes differ, and then they order as the
    // whole keys would; equal prefixes need the full comparison.
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix ? -1 : 1;
    int c = sign(a.key.compare(b.key));
    // Equal collation keys are settled by raw bytes, so two different names never compare equal.
    return c != 0 ? c : sign(a.text.compare(b.text));
}

// ---- names -----------------------------------------------------------------

NameKey nameKey(std::string_view name, CollationArena* arena)
{
    NameKey key;
    key.text = textKey(name, arena);
    // Only a name starting with a digit can be numeric; skip the character
    // count for all others (most names), which keeps big sorts fast.
    if (!name.empty() && isDigit(name.front())) {
        std::size_t chars = characterCount(name);
        if (chars > 4) {
            // The tail is counted in characters, not bytes: "0042.txt" has 8 characters, so the
            // stem is "0042", all digits, and the number is "42"; for "0000.txt" the number is
            // empty.
            std::string_view stem = name.substr(0, characterOffset(name, chars - 4));
            if (std::all_of(stem.begin(), stem.end(), isDigit)) {
                std::size_t firstNonZero = stem.find_first_not_of('0');
                key.numeric = true;
                key.number = firstNonZero == std::string_view::npos ? std::string_view{}
                                                                    : stem.substr(firstNonZero);
                return key;
            }
        }
    }
    TextKey zero{"0", {}, 0, false};
    if (arena) {
        zero.key = arena->zeroKey();
        zero.prefix = keyPrefix(zero.key);
        zero.hasKey = true;
    }
    // A non-numeric name sorts after the numeric block only when it collates after "0".
    key.afterNumbers = compareTextKeys(key.text, zero) > 0;
    return key;
}

int compareNameKeys(const NameKey& a, const NameKey& b)
{
    if (a.numeric && b.numeric) {
        // Digit strings without leading zeros: the longer one is larger.
        if (a.number.size() != b.number.size())
            return a.number.size() < b.number.size() ? -1 : 1;
        int c = sign(a.number.compare(b.number));
        return c != 0 ? c : compareTextKeys(a.text, b.text);
    }
    // A numeric name goes before a name that sorts after "0", and after any other.
    if (a.numeric)
        return b.afterNumbers ? -1 : 1;
    if (b.numeric)
        return a.afterNumbers ? 1 : -1;
    return compareTextKeys(a.text, b.text);
}

int compareNames(std::string_view a, std::string_view b)
{
    // Without an arena both names fall back to collate on every call, which suits one-off
    // comparisons.
    return compareNameKeys(nameKey(a), nameKey(b));
}

// ---- sizes -----------------------------------------------------------------

int compareSizes(double a, double b)
{
    bool nanA = std::isnan(a), nanB = std::isnan(b);
    // A NaN ranks below every number and equal to another NaN.
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? -1 : 1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// ---- dates -----------------------------------------------------------------

std::optional<std::int64_t> dateKey(double value)
{
    // The same bounds and rounding as the date text, so the order matches what
    // the list shows. The fraction is the time of day even before 1899-12-30
    // (-1.25 is 29 Dec 06:00), hence days and time are taken apart.
    if (!std::isfinite(value) || value <= -693594.0 || value >= 2958466.0)
        return std::nullopt;
    double whole = std::trunc(value);
    // The fraction is taken as a positive time of day: -1.25 gives whole -1, ms 21,600,000 and key
    // -64,800,000. A fraction that rounds to a full day carries into the next day, away from zero.
    auto ms = static_cast<std::int64_t>(std::round(std::fabs(value - whole) * 86400000.0));
    auto days = static_cast<std::int64_t>(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    return days * 86400000 + ms;
}

std::optional<std::int64_t> dateTextKey(std::string_view text)
{
    // Digit groups must be day, month, year, hour and minute with these widths; any other byte
    // only separates groups. "31.12.2023 23:59" gives 202312312359, while a group of the wrong
    // width or a sixth group rejects the text.
    constexpr std::array<std::size_t, 5> kWidths{2, 2, 4, 2, 2};
    std::array<std::int64_t, 5> fields{};
    std::size_t group = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        if (group == kWidths.size() || i - start != kWidths[group])
            return std::nullopt;
        std::int64_t v = 0;
        for (std::size_t k = start; k < i; ++k)
            v = v * 10 + (text[k] - '0');
        fields[group++] = v;
    }
    if (group != kWidths.size())
        return std::nullopt;
    // year, month, day, hour, minute: the most significant field first
    return (((fields[2] * 100 + fields[1]) * 100 + fields[0]) * 100 + fields[3]) * 100 + fields[4];
}

int compareDateKeys(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b)
{
    // A missing key ranks below every present one and equal to another missing one.
    if (!a || !b)
        return a.has_value() == b.has_value() ? 0 : (a ? 1 : -1);
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

int compareTexts(std::string_view a, std::string_view b) { return sign(collate(a, b)); }

} // namespace ocat
