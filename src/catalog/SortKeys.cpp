#include "SortKeys.h"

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
    SortMode ascending;
    SortMode descending;
};

constexpr std::array<ColumnModes, 5> kColumns{{
    {"Name", SortMode::NameAscending, SortMode::NameDescending},
    {"Size", SortMode::SizeAscending, SortMode::SizeDescending},
    {"Modified", SortMode::DateAscending, SortMode::DateDescending},
    {"Folder", SortMode::FolderAscending, SortMode::FolderDescending},
    {"Catalog", SortMode::CatalogAscending, SortMode::CatalogDescending},
}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

} // namespace

SortKey sortKeyOf(SortMode mode)
{
    switch (mode) {
    case SortMode::NameAscending:
    case SortMode::NameDescending:
        return SortKey::Name;
    case SortMode::SizeAscending:
    case SortMode::SizeDescending:
        return SortKey::Size;
    case SortMode::DateAscending:
    case SortMode::DateDescending:
        return SortKey::Modified;
    case SortMode::FolderAscending:
    case SortMode::FolderDescending:
        return SortKey::Folder;
    case SortMode::CatalogAscending:
    case SortMode::CatalogDescending:
        return SortKey::Catalog;
    }
    return SortKey::None;
}

bool isDescending(SortMode mode)
{
    for (const auto& column : kColumns)
        if (mode == column.descending)
            return true;
    return false;
}

std::string_view sortCaption(SortMode mode)
{
    for (const auto& column : kColumns)
        if (mode == column.ascending || mode == column.descending)
            return column.caption;
    return {};
}

SortMode sortModeAfterClick(SortMode mode, std::string_view caption)
{
    for (const auto& column : kColumns) {
        if (column.caption == caption)
            return mode == column.ascending ? column.descending : column.ascending;
    }
    return mode;
}

// ---- collation keys ----------------------------------------------------------

CollationArena::CollationArena()
{
    const char* name = std::setlocale(LC_COLLATE, nullptr);
    std::string_view locale = name ? name : "C";
    m_bytewise = locale == "C" || locale == "POSIX" || locale == "C.UTF-8" || locale == "C.utf8";
}

std::string_view CollationArena::keyOf(std::string_view text)
{
    if (m_bytewise)
        return text;
    // strxfrm reads a terminated text (up to a NUL byte, as strcoll does).
    m_source.assign(text.data(), text.size());
    if (m_buffer.size() < 4 * text.size() + 32)
        m_buffer.resize(4 * text.size() + 32);
    std::size_t need = std::strxfrm(m_buffer.data(), m_source.c_str(), m_buffer.size());
    if (need >= m_buffer.size()) {
        m_buffer.resize(need + 1);
        need = std::strxfrm(m_buffer.data(), m_source.c_str(), m_buffer.size());
    }
    return m_keys.add(std::string_view(m_buffer.data(), need));
}

namespace {
// Big-endian, zero-padded: ordering the numbers agrees with ordering the
// keys bytewise wherever they differ.
std::uint64_t keyPrefix(std::string_view key)
{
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
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix ? -1 : 1;
    int c = sign(a.key.compare(b.key));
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
            std::string_view stem = name.substr(0, characterOffset(name, chars - 4));
            if (std::all_of(stem.begin(), stem.end(), isDigit)) {
                std::size_t firstNonZero = stem.find_first_not_of('0');
                key.numeric = true;
                key.number = firstNonZero == std::string_view::npos ? std::string_view{}
                                                                    : stem.substr(firstNonZero);
            }
        }
    }
    return key;
}

namespace {

int compareNumbers(const NameKey& a, const NameKey& b)
{
    // Digit strings without leading zeros: the longer one is larger.
    if (a.number.size() != b.number.size())
        return a.number.size() < b.number.size() ? -1 : 1;
    int c = sign(a.number.compare(b.number));
    return c != 0 ? c : compareTextKeys(a.text, b.text);
}

// Where a row lands in the merge of the numeric and the text run: text rows
// with the same slot sit together, before the numeric row of that slot.
struct MergeSlot {
    std::uint32_t slot = 0;
    bool numeric = false;
};

} // namespace

void sortNameOrder(std::vector<std::uint32_t>& order, const std::vector<NameKey>& keys,
                   bool descending)
{
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t row : order)
        if (keys[row].numeric)
            numbers.push_back(row);
    if (numbers.empty()) {
        sortOrder(order, keys, descending, [](const NameKey& a, const NameKey& b) {
            return compareTextKeys(a.text, b.text);
        });
        return;
    }
    std::stable_sort(numbers.begin(), numbers.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compareNumbers(keys[a], keys[b]) < 0;
    });

    // A text row goes before the first numeric row whose text is greater
    // than its own: that is where a merge comparing the heads' texts puts
    // it. The running maximum of the numeric run's texts is sorted, so the
    // first greater one is found by binary search.
    std::vector<MergeSlot> slots(keys.size());
    std::vector<const TextKey*> runningMax(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const TextKey& text = keys[numbers[i]].text;
        runningMax[i] = i > 0 && compareTextKeys(*runningMax[i - 1], text) > 0 ? runningMax[i - 1]
                                                                               : &text;
        // Equal names share a slot, so the stable sort keeps their order.
        bool sameAsPrevious = i > 0 && compareNumbers(keys[numbers[i - 1]], keys[numbers[i]]) == 0;
        slots[numbers[i]] = {sameAsPrevious ? slots[numbers[i - 1]].slot
                                            : static_cast<std::uint32_t>(i),
                             true};
    }
    for (std::uint32_t row : order) {
        if (keys[row].numeric)
            continue;
        auto greater = std::upper_bound(runningMax.begin(), runningMax.end(), &keys[row].text,
                                        [](const TextKey* text, const TextKey* max) {
                                            return compareTextKeys(*text, *max) < 0;
                                        });
        slots[row] = {static_cast<std::uint32_t>(greater - runningMax.begin()), false};
    }

    auto compareRows = [&](std::uint32_t a, std::uint32_t b) {
        const MergeSlot& x = slots[a];
        const MergeSlot& y = slots[b];
        if (x.slot != y.slot)
            return x.slot < y.slot ? -1 : 1;
        if (x.numeric != y.numeric)
            return x.numeric ? 1 : -1;
        return x.numeric ? 0 : compareTextKeys(keys[a].text, keys[b].text);
    };
    if (descending)
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return compareRows(a, b) > 0; });
    else
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return compareRows(a, b) < 0; });
}

// ---- sizes -----------------------------------------------------------------

int compareSizes(double a, double b)
{
    bool nanA = std::isnan(a), nanB = std::isnan(b);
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
    if (!a || !b)
        return a.has_value() == b.has_value() ? 0 : (a ? 1 : -1);
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

int compareTexts(std::string_view a, std::string_view b) { return sign(collate(a, b)); }

} // namespace ocat
