#include "ResultsListModel.h"

#include "catalog/SortKeys.h"
#include "widgets/StoreImages.h"
#include "widgets/TextCodec.h"

#include <numeric>

namespace ocat {

namespace {
double shownSize(const ResultRow& row) { return row.isFolder ? 0.0 : row.size; }
double shownTime(const ResultRow& row) { return row.isFolder ? 0.0 : row.modified; }
} // namespace

ResultRow resultRowOf(const SearchRow& hit, std::string catalogPath)
{
    ResultRow row;
    row.name.assign(hit.name);
    row.folder.assign(hit.folder);
    row.catalog.assign(hit.catalog);
    row.catalogPath = std::move(catalogPath);
    row.size = hit.size;
    row.modified = hit.modified;
    row.isFolder = hit.isFolder;
    row.folderIndex = hit.folderIndex;
    row.catalogIndex = hit.catalogIndex;
    return row;
}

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

void ResultsListModel::appendRows(std::vector<ResultRow> rows)
{
    if (rows.empty())
        return;
    int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (std::size_t i = 0; i < rows.size(); ++i)
        m_order.push_back(static_cast<std::uint32_t>(m_rows.size() + i));
    if (m_rows.empty()) {
        m_rows = std::move(rows);
    } else {
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()),
                      std::make_move_iterator(rows.end()));
    }
    endInsertRows();
}

void ResultsListModel::appendRow(ResultRow row)
{
    int first = rowCount();
    beginInsertRows({}, first, first);
    m_order.push_back(static_cast<std::uint32_t>(m_rows.size()));
    m_rows.push_back(std::move(row));
    endInsertRows();
}

void ResultsListModel::clear()
{
    beginResetModel();
    std::vector<ResultRow>().swap(m_rows);
    std::vector<std::uint32_t>().swap(m_order);
    endResetModel();
}

const ResultRow* ResultsListModel::rowAt(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_order.size())
        return nullptr;
    return &stored(static_cast<std::size_t>(row));
}

int ResultsListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

QVariant ResultsListModel::data(const QModelIndex& index, int role) const
{
    const ResultRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return decodeText(row->name);
        case FolderColumn:
            return decodeText(row->folder);
        case CatalogColumn:
            return decodeText(row->catalog);
        case SizeColumn:
            return row->isFolder ? tr("Folder")
                                 : QString::fromStdString(sizeText(row->size, m_separators));
        case ModifiedColumn:
            return QString::fromStdString(dateText(shownTime(*row), m_separators));
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (index.column() == NameColumn)
            return row->isFolder ? m_folderIcon : m_fileIcon;
        return {};
    case Qt::TextAlignmentRole:
        return alignmentOf(index.column());
    default:
        return {};
    }
}

std::vector<std::uint32_t> ResultsListModel::sortedRows(SortMode mode) const
{
    const auto n = m_order.size();
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    bool desc = isDescending(mode);
    switch (sortKeyOf(mode)) {
    case SortKey::Name: {
        CollationArena arena;
        std::vector<NameKey> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = nameKey(stored(i).name, &arena);
        sortNameOrder(order, keys, desc);
        break;
    }
    case SortKey::Size: {
        std::vector<double> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = shownSize(stored(i));
        sortOrder(order, keys, desc, compareSizes);
        break;
    }
    case SortKey::Modified: {
        std::vector<std::optional<std::int64_t>> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = dateKey(shownTime(stored(i)));
        sortOrder(order, keys, desc, compareDateKeys);
        break;
    }
    case SortKey::Folder:
    case SortKey::Catalog: {
        bool folder = sortKeyOf(mode) == SortKey::Folder;
        CollationArena arena;
        std::vector<TextKey> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = textKey(folder ? stored(i).folder : stored(i).catalog, &arena);
        sortOrder(order, keys, desc, compareTextKeys);
        break;
    }
    case SortKey::None:
        break;
    }
    return order;
}

void ResultsListModel::applyRowOrder(const std::vector<std::uint32_t>& order)
{
    std::vector<std::uint32_t> rows(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        rows[i] = m_order[order[i]];
    m_order.swap(rows);
}

} // namespace ocat
