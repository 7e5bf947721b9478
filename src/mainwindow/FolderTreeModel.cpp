#include "FolderTreeModel.h"

#include "widgets/StoreImages.h"
#include "widgets/TextCodec.h"

namespace ocat {

namespace {

// Qt 6.4 hashes QModelIndex weakly (row, column and id mixed with little
// spreading); sequential ids made collapsing a fully expanded 1M-node tree
// take 16-98 s. An odd multiplier spreads them and is undone by its inverse
// modulo 2^64. Ids start at folder + 1 so that no index carries id 0.
constexpr quintptr kSpread = 0x9E3779B97F4A7C15ull;

constexpr quintptr inverseOf(quintptr odd)
{
    quintptr x = odd; // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 6; ++i)
        x *= 2 - odd * x;
    return x;
}
constexpr quintptr kUnspread = inverseOf(kSpread);
static_assert(kSpread * kUnspread == 1, "modular inverse");
static_assert(sizeof(quintptr) == 8, "ids need 64 bits");

quintptr idOf(std::uint32_t folder) { return (quintptr{folder} + 1) * kSpread; }
std::uint32_t folderOf(quintptr id) { return static_cast<std::uint32_t>(id * kUnspread - 1); }

} // namespace

FolderTreeModel::FolderTreeModel(QObject* parent)
    : QAbstractItemModel(parent), m_driveIcon(StoreImages::drive()),
      m_folderIcon(StoreImages::folder())
{
}

void FolderTreeModel::setCatalog(const Catalog* catalog)
{
    beginResetModel();
    m_catalog = catalog;
    std::vector<std::uint32_t>().swap(m_treeOrder);
    endResetModel();
}

std::uint32_t FolderTreeModel::folderAt(const QModelIndex& index) const
{
    if (!m_catalog || !index.isValid() || index.model() != this)
        return kNoFolder;
    return folderOf(index.internalId());
}

QModelIndex FolderTreeModel::indexOf(std::uint32_t folder) const
{
    if (!m_catalog || folder >= m_catalog->folders().size())
        return {};
    return createIndex(static_cast<int>(m_catalog->folder(folder).row), 0, idOf(folder));
}

QModelIndex FolderTreeModel::indexAtTreePosition(std::uint32_t position) const
{
    if (!m_catalog || position >= m_catalog->folders().size())
        return {};
    if (m_treeOrder.size() != m_catalog->folders().size())
        m_treeOrder = m_catalog->treeOrder();
    return indexOf(m_treeOrder[position]);
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_catalog || row < 0 || column != 0)
        return {};
    const std::vector<std::uint32_t>& kids =
        parent.isValid() ? m_catalog->folder(folderOf(parent.internalId())).children
                         : m_catalog->roots();
    if (static_cast<std::size_t>(row) >= kids.size())
        return {};
    return createIndex(row, 0, idOf(kids[static_cast<std::size_t>(row)]));
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const
{
    if (!m_catalog || !child.isValid())
        return {};
    std::uint32_t up = m_catalog->folder(folderOf(child.internalId())).parent;
    if (up == kNoFolder)
        return {};
    return createIndex(static_cast<int>(m_catalog->folder(up).row), 0, idOf(up));
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!m_catalog)
        return 0;
    if (!parent.isValid())
        return static_cast<int>(m_catalog->roots().size());
    if (parent.column() != 0)
        return 0;
    return static_cast<int>(m_catalog->folder(folderOf(parent.internalId())).children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const
{
    if (!m_catalog || !index.isValid())
        return {};
    const CatalogFolderNode& node = m_catalog->folder(folderOf(index.internalId()));
    switch (role) {
    case Qt::DisplayRole:
        return decodeText(node.name());
    case Qt::DecorationRole:
        return node.parent == kNoFolder ? m_driveIcon : m_folderIcon;
    default:
        return {};
    }
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Expand All keeps a persistent index for every item it expands unless the
    // item says it never has children: on a big tree most folders are leaves.
    if (!hasChildren(index))
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

} // namespace ocat
