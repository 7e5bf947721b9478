/*
 * Keeps the catalogue entries in a vector in display order, each with a path, a modified text and
 * a serial id that is never reused. The loaded catalogue is held as an id rather than a row, so
 * loadedRow() scans for it and every reorder, removal or path change leaves it on the same
 * catalogue. Edits emit dataChanged for just the cells they touch. Sorting goes through
 * sortedRows(), which builds a permutation of old rows, and applyRowOrder(), which moves the
 * entries by it.
 */
#include "CatalogListModel.h"

#include "catalog/SortKeys.h"
#include "widgets/StoreImages.h"
#include "widgets/TextCodec.h"

#include <QFont>

#include <numeric>

namespace ocat {

std::string catalogFileName(const std::string& path)
{
    // Only "/" separates: "/home/a/b.cdc" gives "b.cdc", a path without "/" is returned whole, and
    // a path ending in "/" gives an empty name.
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Two fixed columns, Name then Modified, matching NameColumn and ModifiedColumn.
CatalogListModel::CatalogListModel(QObject* parent)
    : SortableListModel({{QStringLiteral("Name"), 102, Qt::AlignLeft},
                         {QStringLiteral("Modified"), 79, Qt::AlignLeft}},
                        parent),
      m_icon(StoreImages::catalog())
{
}

void CatalogListModel::setShowFullPaths(bool fullPaths)
{
    if (fullPaths == m_fullPaths)
        return;
    m_fullPaths = fullPaths;
    // With no rows, index(rowCount() - 1) would be invalid, so no signal is sent. Only the Name
    // display changes; the tooltip always shows the full path.
    if (!m_entries.empty())
        emit dataChanged(index(0, NameColumn), index(rowCount() - 1, NameColumn),
                         {Qt::DisplayRole});
}

int CatalogListModel::addEntry(const std::string& path, const std::string& modifiedText)
{
    int row = rowCount();
    beginInsertRows({}, row, row);
    // Ids start at 1 and only grow, so 0 stays free to mean that nothing is loaded.
    m_entries.push_back({path, modifiedText, m_nextId++});
    endInsertRows();
    return row;
}

void CatalogListModel::removeEntry(int row)
{
    if (!validRow(row))
        return;
    beginRemoveRows({}, row, row);
    // Removing the loaded entry unloads it; removing any other leaves m_loadedId pointing at the
    // same catalogue under its new row.
    if (m_entries[static_cast<std::size_t>(row)].id == m_loadedId)
        m_loadedId = 0;
    m_entries.erase(m_entries.begin() + row);
    endRemoveRows();
}

void CatalogListModel::clear()
{
    beginResetModel();
    m_entries.clear();
    m_loadedId = 0;
    endResetModel();
}

int CatalogListModel::rowOfPath(const std::string& path) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].path == path)
            return static_cast<int>(i);
    return -1;
}

const std::string& CatalogListModel::pathAt(int row) const
{
    static const std::string kNone;
    // An invalid row gets a reference to a static empty string, so the result is never dangling;
    // references to real entries last only until the list changes.
    return validRow(row) ? m_entries[static_cast<std::size_t>(row)].path : kNone;
}

const std::string& CatalogListModel::modifiedTextAt(int row) const
{
    static const std::string kNone;
    return validRow(row) ? m_entries[static_cast<std::size_t>(row)].modified : kNone;
}

void CatalogListModel::setModifiedText(int row, const std::string& text)
{
    if (!validRow(row))
        return;
    m_entries[static_cast<std::size_t>(row)].modified = text;
    QModelIndex cell = index(row, ModifiedColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void CatalogListModel::setPath(int row, const std::string& path)
{
    if (!validRow(row))
        return;
    // The id is untouched, so a loaded entry stays loaded under its new path.
    m_entries[static_cast<std::size_t>(row)].path = path;
    emit dataChanged(index(row, NameColumn), index(row, NameColumn),
                     {Qt::DisplayRole, Qt::ToolTipRole});
}

std::string CatalogListModel::captionAt(int row) const
{
    if (!validRow(row))
        return {};
    const std::string& path = m_entries[static_cast<std::size_t>(row)].path;
    return m_fullPaths ? path : catalogFileName(path);
}

int CatalogListModel::loadedRow() const
{
    if (m_loadedId == 0)
        return -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == m_loadedId)
            return static_cast<int>(i);
    return -1;
}

void CatalogListModel::setLoadedRow(int row)
{
    int old = loadedRow();
    // An invalid row, such as -1, unloads. Both the previous and the new loaded row are repainted
    // so the bold font moves.
    m_loadedId = validRow(row) ? m_entries[static_cast<std::size_t>(row)].id : 0;
    for (int r : {old, loadedRow()})
        if (r >= 0)
            emit dataChanged(index(r, 0), index(r, columnCount() - 1), {Qt::FontRole});
}

int CatalogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant CatalogListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !validRow(index.row()))
        return {};
    const Entry& entry = m_entries[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == NameColumn)
            return decodeText(captionAt(index.row()));
        if (index.column() == ModifiedColumn)
            return decodeText(entry.modified);
        return {};
    case Qt::ToolTipRole:
        return index.column() == NameColumn ? QVariant(decodeText(entry.path)) : QVariant();
    case Qt::DecorationRole:
        return index.column() == NameColumn ? QVariant(m_icon) : QVariant();
    case Qt::FontRole:
        // m_loadedId of 0 never matches an entry, because ids start at 1.
        if (m_loadedId != 0 && entry.id == m_loadedId) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        return alignmentOf(index.column());
    default:
        return {};
    }
}

std::vector<std::uint32_t> CatalogListModel::sortedRows(SortMode mode) const
{
    const auto n = m_entries.size();
    std::vector<std::uint32_t> order(n);
    // Starts from the identity order 0..n-1; a mode with neither a Name nor a Modified key returns
    // it unchanged.
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    bool desc = isDescending(mode);
    if (sortKeyOf(mode) == SortKey::Name) {
        CollationArena arena;
        std::vector<std::string> captions(n);
        std::vector<NameKey> keys(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The key is built from the caption in the current display mode, so a name sort
            // follows file names or full paths as shown.
            captions[i] = captionAt(static_cast<int>(i));
            keys[i] = nameKey(captions[i], &arena);
        }
        sortNameOrder(order, keys, desc);
    } else if (sortKeyOf(mode) == SortKey::Modified) {
        std::vector<std::optional<std::int64_t>> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = dateTextKey(m_entries[i].modified);
        sortOrder(order, keys, desc, compareDateKeys);
    }
    return order;
}

void CatalogListModel::applyRowOrder(const std::vector<std::uint32_t>& order)
{
    std::vector<Entry> entries;
    entries.reserve(order.size());
    // order must be a permutation of all rows. Each entry moves with its id, which is how the
    // loaded entry follows a sort.
    for (std::uint32_t from : order)
        entries.push_back(std::move(m_entries[from]));
    m_entries.swap(entries);
}

} // namespace ocat
