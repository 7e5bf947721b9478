/*
 * Serves a fixed list of columns to Qt views and reorders rows by a sort mode. A header click
 * turns the clicked caption into the next mode, and sortByMode marks the matching header with the
 * ascending or descending image. When the mode has a matching column, sortByMode reorders the rows
 * and carries persistent indexes along. Row contents and order come from sortedRows and
 * applyRowOrder.
 */
#include "SortableListModel.h"

#include "catalog/SortKeys.h"
#include "StoreImages.h"

#include <numeric>

namespace ocat {

SortableListModel::SortableListModel(std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)),
      m_ascending(StoreImages::sortAscending()), m_descending(StoreImages::sortDescending())
{
}

int SortableListModel::columnCount(const QModelIndex& parent) const
{
    // Only the invisible root has children, so any valid parent gets no columns.
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QString SortableListModel::columnCaption(int column) const
{
    if (column < 0 || static_cast<std::size_t>(column) >= m_columns.size())
        return {};
    return m_columns[static_cast<std::size_t>(column)].caption;
}

int SortableListModel::defaultColumnWidth(int column) const
{
    if (column < 0 || static_cast<std::size_t>(column) >= m_columns.size())
        return 0;
    return m_columns[static_cast<std::size_t>(column)].width;
}

QVariant SortableListModel::alignmentOf(int column) const
{
    if (column < 0 || static_cast<std::size_t>(column) >= m_columns.size())
        return {};
    return QVariant::fromValue(m_columns[static_cast<std::size_t>(column)].alignment |
                               Qt::AlignVCenter);
}

QVariant SortableListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 ||
        static_cast<std::size_t>(section) >= m_columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_columns[static_cast<std::size_t>(section)].caption;
    case Qt::TextAlignmentRole:
        // A caption sits on the side its column's values sit on.
        return alignmentOf(section);
    case Qt::DecorationRole: {
        // The sort image goes on the column whose caption equals the current mode's caption; a
        // mode with an empty caption marks no column.
        std::string_view caption = sortCaption(m_mode);
        if (!caption.empty() &&
            m_columns[static_cast<std::size_t>(section)].caption ==
                QLatin1String(caption.data(), static_cast<qsizetype>(caption.size())))
            return isDescending(m_mode) ? m_descending : m_ascending;
        return {};
    }
    default:
        return {};
    }
}

Qt::ItemFlags SortableListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool SortableListModel::hasColumnFor(SortMode mode) const
{
    std::string_view caption = sortCaption(mode);
    if (caption.empty())
        return false;
    QLatin1String wanted(caption.data(), static_cast<qsizetype>(caption.size()));
    for (const auto& column : m_columns)
        if (column.caption == wanted)
            return true;
    return false;
}

void SortableListModel::columnClicked(int column)
{
    // The clicked caption goes as UTF-8, with the current mode, to sortModeAfterClick.
    QByteArray caption = columnCaption(column).toUtf8();
    sortByMode(sortModeAfterClick(
        m_mode, std::string_view(caption.constData(), static_cast<std::size_t>(caption.size()))));
}

// Reorders rows without layout signals or persistent index updates, so views are not told; a mode
// with no matching column leaves the rows as they are.
void SortableListModel::sortSilently()
{
    if (!hasColumnFor(m_mode))
        return;
    std::vector<std::uint32_t> order = sortedRows(m_mode);
    applyRowOrder(order);
}

void SortableListModel::sortByMode(SortMode mode)
{
    // The header is refreshed on any mode change, even when no column matches, so an old sort
    // image disappears.
    if (mode != m_mode) {
        m_mode = mode;
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
    if (!hasColumnFor(mode))
        return;
    std::vector<std::uint32_t> order = sortedRows(mode);
    bool unchanged = true;
    // order[i] is the old row that moves to position i; the identity order needs no layout change.
    for (std::size_t i = 0; i < order.size() && unchanged; ++i)
        unchanged = order[i] == i;
    if (unchanged)
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    if (!before.isEmpty()) {
        // Inverts order: for example, order {2,0,1} gives newRowOf {1,2,0}, so an index on old row
        // 2 moves to row 0.
        std::vector<std::uint32_t> newRowOf(order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            newRowOf[order[i]] = static_cast<std::uint32_t>(i);
        after.reserve(before.size());
        for (const QModelIndex& index : before)
            after.append(
                index.isValid()
                    ? createIndex(static_cast<int>(newRowOf[static_cast<std::size_t>(index.row())]),
                                  index.column())
                    : QModelIndex());
    }
    // Rows move between the two layout signals, and persistent indexes are remapped before
    // layoutChanged, so views keep selection and current item on the same rows.
    applyRowOrder(order);
    if (!before.isEmpty())
        changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace ocat
