#include "ResultsListModel.h"

#include "catalog/SortKeys.h"
#include "widgets/StoreImages.h"
#include "widgets/TextCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

namespace ocat {

// Sorting works by ranks: every display row gets a number such that rows
// compare as their numbers do (equal rows share one), and a counting sort
// then orders the rows by rank, keeping equal rows in their order. Ranks
// are found by sorting small fixed records (a 64-bit key prefix and an
// item) instead of rows, and texts shared by many rows (folders,
// catalogues) are ranked once.
namespace {

struct Keyed {
    std::uint64_t key;
    std::uint32_t item;
};

// Dense ranks of the items (items[k].item < rankOf.size()): by key, equal
// keys by tie(a, b) (three-way, a total preorder). Returns the number of ranks.
template <class Tie>
std::uint32_t rankItems(std::vector<Keyed>& items, std::vector<std::uint32_t>& rankOf, Tie tie)
{
    std::sort(items.begin(), items.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return tie(a.item, b.item) < 0;
    });
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k > 0 && (items[k].key != items[k - 1].key || tie(items[k - 1].item, items[k].item) != 0))
            ++rank;
        rankOf[items[k].item] = rank;
    }
    return items.empty() ? 0 : rank + 1;
}

std::uint32_t rankByKey(std::vector<Keyed>& items, std::vector<std::uint32_t>& rankOf)
{
    return rankItems(items, rankOf, [](std::uint32_t, std::uint32_t) { return 0; });
}

// Rows 0..n-1 ordered by rank, ascending or descending; equal ranks keep
// their order either way.
std::vector<std::uint32_t> orderByRank(const std::vector<std::uint32_t>& rank,
                                       std::uint32_t rankCount, bool descending)
{
    std::vector<std::uint32_t> next(static_cast<std::size_t>(rankCount) + 1, 0);
    auto bucket = [&](std::uint32_t r) { return descending ? rankCount - 1 - r : r; };
    for (std::uint32_t r : rank)
        ++next[bucket(r) + 1];
    for (std::size_t b = 1; b < next.size(); ++b)
        next[b] += next[b - 1];
    std::vector<std::uint32_t> order(rank.size());
    for (std::size_t row = 0; row < rank.size(); ++row)
        order[next[bucket(rank[row])]++] = static_cast<std::uint32_t>(row);
    return order;
}

// Sorts may spread items into buckets by the first two bytes of their key
// (in one pass, each item straight to its place) when they are many; the
// buckets are then sorted in cache.
constexpr std::size_t kBuckets = std::size_t{1} << 16;
constexpr std::size_t kBucketedSortRows = std::size_t{1} << 16;

// Sorts each bucket [end[b], end[b + 1]) of items by less, on two threads
// when the machine has two cores and the buckets are many (they share
// nothing; less only reads).
template <class Item, class Less>
void sortBuckets(std::vector<Item>& items, const std::vector<std::size_t>& end, Less less)
{
    const std::size_t buckets = end.size() - 1;
    auto sortRange = [&](std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b)
            if (end[b + 1] - end[b] > 1)
                std::sort(items.begin() + static_cast<std::ptrdiff_t>(end[b]),
                          items.begin() + static_cast<std::ptrdiff_t>(end[b + 1]), less);
    };
    // The bucket where half the items have gone before.
    const std::size_t half = static_cast<std::size_t>(
        std::upper_bound(end.begin(), end.end(), items.size() / 2) - end.begin() - 1);
    std::thread helper;
    if (buckets > 1 && half > 0 && std::thread::hardware_concurrency() > 1) {
        try {
            helper = std::thread(sortRange, std::size_t{0}, half);
        } catch (const std::system_error&) {
            // No thread to be had: this one sorts everything.
        }
    }
    if (!helper.joinable())
        sortRange(0, half);
    sortRange(half, buckets);
    if (helper.joinable())
        helper.join();
}

// An ascending order with equal rows in their current order, turned into
// the descending one with equal rows still in their current order.
template <class Equal>
void reverseKeepingTies(std::vector<std::uint32_t>& order, Equal equalAt)
{
    std::size_t runStart = 0;
    for (std::size_t k = 1; k <= order.size(); ++k) {
        if (k == order.size() || !equalAt(k - 1, k)) {
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(runStart),
                         order.begin() + static_cast<std::ptrdiff_t>(k));
            runStart = k;
        }
    }
    std::reverse(order.begin(), order.end());
}

// Big-endian, zero-padded: the numbers order as the texts do bytewise
// wherever they differ.
std::uint64_t prefixOf(std::string_view key)
{
    std::uint64_t p = 0;
    if (key.size() >= 8) {
        std::memcpy(&p, key.data(), sizeof p);
        if constexpr (std::endian::native == std::endian::little)
            p = __builtin_bswap64(p);
        return p;
    }
    if (key.empty())
        return 0;
    // Shorter keys byte by byte: copied piecewise into a word and read back
    // whole, they stalled the load on every name of a big sort.
    for (char c : key)
        p = (p << 8) | static_cast<unsigned char>(c);
    return p << (8 * (8 - key.size()));
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Ranks of texts in collation order (compareTextKeys: equal only when the
// bytes are), one per text given.
std::vector<std::uint32_t> textRanks(std::size_t count,
                                     const std::function<std::string_view(std::size_t)>& textOf,
                                     std::uint32_t& rankCount)
{
    CollationArena arena;
    std::vector<TextKey> keys(count);
    std::vector<Keyed> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        keys[i] = textKey(textOf(i), &arena);
        items[i] = {keys[i].prefix, static_cast<std::uint32_t>(i)};
    }
    std::vector<std::uint32_t> ranks(count);
    rankCount = rankItems(items, ranks, [&](std::uint32_t a, std::uint32_t b) {
        return compareTextKeys(keys[a], keys[b]);
    });
    return ranks;
}

// The order of compareSizes (not-a-number first, -0 equal to 0) as numbers.
std::uint64_t sizeKey(double value)
{
    if (value != value)
        return 0;
    if (value == 0)
        value = 0.0;
    auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// The order of compareDateKeys (no date first) as numbers.
std::uint64_t dateRankKey(double value)
{
    std::optional<std::int64_t> key = dateKey(value);
    if (!key)
        return 0;
    return static_cast<std::uint64_t>(*key) ^ (std::uint64_t{1} << 63);
}

} // namespace

ResultsListModel::ResultsListModel(QObject* parent)
    : SortableListModel({{QStringLiteral("Name"), 110, Qt::AlignLeft},
                         {QStringLiteral("Folder"), 200, Qt::AlignLeft},
                         {QStringLiteral("Catalog"), 75, Qt::AlignLeft},
                         {QStringLiteral("Size"), 60, Qt::AlignRight},
                         {QStringLiteral("Modified"), 86, Qt::AlignLeft}},
                        parent),
      m_separators(LocaleSeparators::fromSystem()), m_fileIcon(StoreImages::file()),
      m_folderIcon(StoreImages::folder())
{
}

void ResultsListModel::showFoundRows()
{
    const std::size_t shown = m_order.size();
    const std::size_t total = m_store.size();
    if (total == shown)
        return;
    beginInsertRows({}, static_cast<int>(shown), static_cast<int>(total) - 1);
    m_order.resize(total);
    for (std::size_t row = shown; row < total; ++row)
        m_order[row] = static_cast<std::uint32_t>(row);
    endInsertRows();
}

void ResultsListModel::appendRows(const std::vector<ResultRow>& rows)
{
    for (const ResultRow& row : rows)
        m_store.add(row);
    showFoundRows();
}

void ResultsListModel::appendRow(const ResultRow& row)
{
    m_store.add(row);
    showFoundRows();
}

void ResultsListModel::clear()
{
    beginResetModel();
    m_store.clear();
    std::vector<std::uint32_t>().swap(m_order);
    endResetModel();
}

std::optional<ResultRow> ResultsListModel::rowAt(int row) const
{
    if (!validRow(row))
        return std::nullopt;
    return m_store.row(stored(static_cast<std::size_t>(row)));
}

bool ResultsListModel::isFolderRow(int row) const
{
    return validRow(row) && m_store.isFolder(stored(static_cast<std::size_t>(row)));
}

int ResultsListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

QVariant ResultsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !validRow(index.row()))
        return {};
    const std::size_t row = stored(static_cast<std::size_t>(index.row()));
    const bool folder = m_store.isFolder(row);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return decodeText(m_store.name(row));
        case FolderColumn:
            return decodeText(m_store.folder(row));
        case CatalogColumn:
            return decodeText(m_store.catalog(row));
        case SizeColumn:
            return folder ? tr("Folder")
                          : QString::fromStdString(sizeText(m_store.sizeOf(row), m_separators));
        case ModifiedColumn:
            return QString::fromStdString(
                dateText(folder ? 0.0 : m_store.modified(row), m_separators));
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (index.column() == NameColumn)
            return folder ? m_folderIcon : m_fileIcon;
        return {};
    case Qt::TextAlignmentRole:
        return alignmentOf(index.column());
    default:
        return {};
    }
}

// Name order (see sortNameOrder): names that are not numeric by collation;
// numeric ones by value, merged into the others where a merge comparing
// the texts of the two runs' heads puts them.
std::vector<std::uint32_t> ResultsListModel::nameOrder(bool descending) const
{
    const std::size_t n = m_order.size();
    CollationArena arena;
    // Under the C and POSIX locales a text is its own key: no copy is kept.
    const std::string_view probe = "a";
    const bool bytewise = arena.keyOf(probe).data() == probe.data();
    std::vector<std::string_view> keys(bytewise ? 0 : n);
    auto keyOf = [&](std::uint32_t row) {
        return bytewise ? m_store.name(stored(row)) : keys[row];
    };

    struct Numeric {
        std::uint32_t row;
        NameKey key;
    };
    std::vector<Numeric> numbers;
    // The first 16 bytes of each key inline: most comparisons of a big sort
    // never touch the names' memory.
    struct NameItem {
        std::uint64_t head;
        std::uint64_t next;
        std::uint32_t row;
        std::uint32_t keySize;
    };
    // First pass: the keys, numeric names aside, and for a big sort the
    // number of keys in each bucket of their first two bytes.
    const bool bucketed = n >= kBucketedSortRows;
    std::vector<std::size_t> bucketEnd(bucketed ? kBuckets + 1 : 2, 0);
    auto bucketOf = [&](std::string_view key) -> std::size_t {
        if (!bucketed)
            return 0;
        const auto first = key.empty() ? 0u : static_cast<unsigned char>(key[0]);
        const auto second = key.size() < 2 ? 0u : static_cast<unsigned char>(key[1]);
        return (std::size_t{first} << 8) | second;
    };
    for (std::size_t i = 0; i < n; ++i) {
        std::string_view name = m_store.name(stored(i));
        std::string_view key;
        if (!name.empty() && name.front() >= '0' && name.front() <= '9') {
            NameKey nk = nameKey(name, &arena);
            if (nk.numeric) {
                numbers.push_back({static_cast<std::uint32_t>(i), nk});
                continue;
            }
            key = nk.text.key;
        } else {
            key = bytewise ? name : arena.keyOf(name);
        }
        if (!bytewise)
            keys[i] = key;
        ++bucketEnd[bucketOf(key) + 1];
    }
    for (std::size_t b = 1; b < bucketEnd.size(); ++b)
        bucketEnd[b] += bucketEnd[b - 1];
    // Second pass: each item straight into its bucket (numbers came in row order).
    std::vector<NameItem> texts(n - numbers.size());
    {
        std::vector<std::size_t> next(bucketEnd.begin(), bucketEnd.end() - 1);
        std::size_t nextNumber = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (nextNumber < numbers.size() && numbers[nextNumber].row == i) {
                ++nextNumber;
                continue;
            }
            const auto row = static_cast<std::uint32_t>(i);
            std::string_view key = keyOf(row);
            texts[next[bucketOf(key)]++] = {
                prefixOf(key), prefixOf(key.size() > 8 ? key.substr(8) : std::string_view{}), row,
                static_cast<std::uint32_t>(std::min<std::size_t>(key.size(), UINT32_MAX))};
        }
    }

    // Three-way, as compareTextKeys: keys bytewise, equal keys by the texts.
    auto compareNames = [&](const NameItem& a, const NameItem& b) {
        if (a.head != b.head)
            return a.head < b.head ? -1 : 1;
        if (a.next != b.next)
            return a.next < b.next ? -1 : 1;
        if (a.keySize <= 16 && b.keySize <= 16) {
            // Both keys are inline: the shorter one is a prefix of the other.
            if (a.keySize != b.keySize)
                return a.keySize < b.keySize ? -1 : 1;
            if (bytewise)
                return 0;
        } else {
            int c = sign(keyOf(a.row).compare(keyOf(b.row)));
            if (c != 0 || bytewise)
                return c;
        }
        return sign(m_store.name(stored(a.row)).compare(m_store.name(stored(b.row))));
    };
    // Equal names in their current order: the sorted items are the order.
    sortBuckets(texts, bucketEnd, [&](const NameItem& a, const NameItem& b) {
        int c = compareNames(a, b);
        return c != 0 ? c < 0 : a.row < b.row;
    });
    if (numbers.empty()) {
        std::vector<std::uint32_t> order(n);
        for (std::size_t k = 0; k < n; ++k)
            order[k] = texts[k].row;
        if (descending)
            reverseKeepingTies(order, [&](std::size_t a, std::size_t b) {
                return compareNames(texts[a], texts[b]) == 0;
            });
        return order;
    }

    // Numeric names by value, equal values by text.
    auto compareNumbers = [](const NameKey& a, const NameKey& b) {
        if (a.number.size() != b.number.size())
            return a.number.size() < b.number.size() ? -1 : 1;
        int c = sign(a.number.compare(b.number));
        return c != 0 ? c : compareTextKeys(a.text, b.text);
    };
    std::stable_sort(numbers.begin(), numbers.end(), [&](const Numeric& a, const Numeric& b) {
        return compareNumbers(a.key, b.key) < 0;
    });

    // The ascending order, and where each run of equal names starts (for
    // turning it into the descending one).
    std::vector<std::uint32_t> order;
    order.reserve(n);
    std::vector<bool> runStarts;
    runStarts.reserve(n);
    std::size_t nextText = 0;
    auto takeTextsBefore = [&](std::size_t end) {
        for (; nextText < end; ++nextText) {
            order.push_back(texts[nextText].row);
            runStarts.push_back(nextText == 0 ||
                                compareNames(texts[nextText - 1], texts[nextText]) != 0);
        }
    };
    // A text row goes before the first numeric row whose text is greater
    // than its own. The running maximum of the numeric run's texts is
    // sorted, so each group of equal numeric names goes where the sorted
    // texts stop being smaller than that maximum, and those places only
    // move forward.
    auto textKeyAt = [&](std::size_t k) {
        std::string_view key = keyOf(texts[k].row);
        return TextKey{m_store.name(stored(texts[k].row)), key, prefixOf(key), true};
    };
    const TextKey* runningMax = nullptr;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const TextKey& text = numbers[i].key.text;
        if (!runningMax || compareTextKeys(*runningMax, text) < 0)
            runningMax = &text;
        const bool sameAsPrevious = i > 0 && compareNumbers(numbers[i - 1].key, numbers[i].key) == 0;
        if (!sameAsPrevious) {
            std::size_t lo = nextText, hi = texts.size();
            while (lo < hi) {
                std::size_t mid = lo + (hi - lo) / 2;
                if (compareTextKeys(textKeyAt(mid), *runningMax) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            takeTextsBefore(lo);
        }
        order.push_back(numbers[i].row);
        runStarts.push_back(!sameAsPrevious);
    }
    takeTextsBefore(texts.size());
    if (descending)
        reverseKeepingTies(order, [&](std::size_t, std::size_t b) { return !runStarts[b]; });
    return order;
}

std::vector<std::uint32_t> ResultsListModel::sortedRows(SortMode mode) const
{
    const std::size_t n = m_order.size();
    std::vector<std::uint32_t> ranks;
    std::uint32_t rankCount = 0;
    switch (sortKeyOf(mode)) {
    case SortKey::Name:
        return nameOrder(isDescending(mode));
    case SortKey::Size:
    case SortKey::Modified: {
        const bool size = sortKeyOf(mode) == SortKey::Size;
        std::vector<Keyed> items(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t row = stored(i);
            const bool folder = m_store.isFolder(row);
            items[i] = {size ? sizeKey(folder ? 0.0 : m_store.sizeOf(row))
                             : dateRankKey(folder ? 0.0 : m_store.modified(row)),
                        static_cast<std::uint32_t>(i)};
        }
        ranks.resize(n);
        rankCount = rankByKey(items, ranks);
        break;
    }
    case SortKey::Folder:
    case SortKey::Catalog: {
        // Rank the shared texts once; a row takes its folder's or catalogue's rank.
        const bool folder = sortKeyOf(mode) == SortKey::Folder;
        std::vector<std::uint32_t> shared =
            folder ? textRanks(m_store.folderCount(),
                               [&](std::size_t f) {
                                   return m_store.folderText(static_cast<std::uint32_t>(f));
                               },
                               rankCount)
                   : textRanks(m_store.catalogCount(),
                               [&](std::size_t c) {
                                   return m_store.catalogCaption(static_cast<std::uint32_t>(c));
                               },
                               rankCount);
        ranks.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            ranks[i] = shared[folder ? m_store.folderOf(stored(i)) : m_store.catalogOf(stored(i))];
        break;
    }
    case SortKey::None: {
        std::vector<std::uint32_t> order(n);
        for (std::size_t i = 0; i < n; ++i)
            order[i] = static_cast<std::uint32_t>(i);
        return order;
    }
    }
    return orderByRank(ranks, rankCount, isDescending(mode));
}

void ResultsListModel::applyRowOrder(const std::vector<std::uint32_t>& order)
{
    // Rows in the order found (the first sort after a search) take the new
    // order as it is.
    bool found = true;
    for (std::size_t i = 0; i < m_order.size() && found; ++i)
        found = m_order[i] == i;
    if (found) {
        m_order = order;
        return;
    }
    std::vector<std::uint32_t> rows(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        rows[i] = m_order[order[i]];
    m_order.swap(rows);
}

} // namespace ocat
