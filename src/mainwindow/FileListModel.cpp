/*
 * Presents one catalogue folder's file records as a three-column sortable list. setFolder takes
 * the folder's record span, keeps its first-record pointer in m_records and fills m_rows with
 * offsets into it. Each display row reaches its record through m_rows only when data() asks,
 * decoding the name and formatting size and date with the system separators. Sorting runs in two
 * steps: sortedRows builds a permutation of the current display rows from per-row keys, and
 * applyRowOrder maps that permutation onto record offsets. m_records is kept past the call, so it
 * is only as valid as the catalogue's storage.
 */
#include "FileListModel.h"

#include "catalog/SortKeys.h"
#include "widgets/StoreImages.h"
#include "widgets/TextCodec.h"

#include <numeric>

namespace ocat {

FileListModel::FileListModel(QObject* parent)
    : SortableListModel({{QStringLiteral("Name"), 150, Qt::AlignLeft},
                         {QStringLiteral("Size"), 148, Qt::AlignRight},
                         {QStringLiteral("Modified"), 148, Qt::AlignLeft}},
                        parent),
      m_separators(LocaleSeparators::fromSystem()), m_fileIcon(StoreImages::file())
{
}

void FileListModel::setFolder(const Catalog* catalog, std::uint32_t folder)
{
    // An absent catalogue or an out-of-range folder empties the model rather than leaving rows
    // that point into the old folder.
    if (!catalog || folder >= catalog->folders().size()) {
        clear();
        return;
    }
    // The sort happens inside the reset, so views only ever see the sorted order.
    beginResetModel();
    m_catalog = catalog;
    m_folder = folder;
    std::span<const CatalogFileRecord> files = catalog->filesOf(folder);
    m_records = files.data();
    m_rows.resize(files.size());
    // Rows start in list order: with three files m_rows is {0,1,2} before the sort reorders it.
    std::iota(m_rows.begin(), m_rows.end(), std::uint32_t{0});
    sortSilently();
    endResetModel();
}

void FileListModel::clear()
{
    beginResetModel();
    m_catalog = nullptr;
    m_folder = kNoFolder;
    m_records = nullptr;
    // Swapping with an empty vector also releases the capacity, which clear() would keep; a folder
    // of 100,000 files holds 400,000 bytes of offsets.
    std::vector<std::uint32_t>().swap(m_rows);
    endResetModel();
}

std::uint32_t FileListModel::recordAt(int row) const
{
    // kNoFolder doubles as the out-of-range marker for record offsets, so callers test against it.
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size())
        return kNoFolder;
    return m_rows[static_cast<std::size_t>(row)];
}

int FileListModel::rowOfRecord(std::uint32_t record) const
{
    // Linear search over display rows, returning where the record sits after the current sort.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i] == record)
            return static_cast<int>(i);
    return -1;
}

int FileListModel::rowOfName(std::string_view name) const
{
    // Compares raw name bytes, not decoded text; with repeated names the first in display order
    // wins.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_records[m_rows[i]].name() == name)
            return static_cast<int>(i);
    return -1;
}

const CatalogFileRecord* FileListModel::fileAt(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size())
        return nullptr;
    return m_records + m_rows[static_cast<std::size_t>(row)];
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    const CatalogFileRecord* rec = index.isValid() ? fileAt(index.row()) : nullptr;
    if (!rec)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return decodeText(rec->name());
        case SizeColumn:
            return QString::fromStdString(sizeText(rec->size, m_separators));
        case ModifiedColumn:
            return QString::fromStdString(dateText(rec->modified, m_separators));
        default:
            return {};
        }
    case Qt::DecorationRole:
        // Only column 0 carries the icon, which is also the column the icon and list views show.
        return index.column() == NameColumn ? QVariant(m_fileIcon) : QVariant();
    case Qt::TextAlignmentRole:
        return alignmentOf(index.column());
    default:
        return {};
    }
}

// The result indexes current display rows, not records: order[i] is the row that moves to position
// i. Keys are built once per row so comparisons never re-read or re-decode names.
std::vector<std::uint32_t> FileListModel::sortedRows(SortMode mode) const
{
    const auto n = m_rows.size();
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    bool desc = isDescending(mode);
    auto recordOf = [&](std::size_t row) -> const CatalogFileRecord& {
        return m_records[m_rows[row]];
    };
    switch (sortKeyOf(mode)) {
    case SortKey::Name: {
        // The arena holds the collation keys the NameKeys point into, so it must live until
        // sortNameOrder returns.
        CollationArena arena;
        std::vector<NameKey> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = nameKey(recordOf(i).name(), &arena);
        sortNameOrder(order, keys, desc);
        break;
    }
    case SortKey::Size: {
        std::vector<double> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = recordOf(i).size;
        // compareSizes ranks a NaN size below every number.
        sortOrder(order, keys, desc, compareSizes);
        break;
    }
    case SortKey::Modified: {
        std::vector<std::optional<std::int64_t>> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = dateKey(recordOf(i).modified);
        // A date with no valid key is nullopt, which compareDateKeys ranks below every valid date.
        sortOrder(order, keys, desc, compareDateKeys);
        break;
    }
    // Other keys leave the identity order, so the current order is kept.
    default:
        break;
    }
    return order;
}

// Composes the permutation with the current rows: m_rows {5,2,9} with order {2,0,1} becomes
// {9,5,2}. A second vector is needed because rewriting m_rows in place would overwrite entries
// still to be read.
void FileListModel::applyRowOrder(const std::vector<std::uint32_t>& order)
{
    std::vector<std::uint32_t> rows(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        rows[i] = m_rows[order[i]];
    m_rows.swap(rows);
}

} // namespace ocat
