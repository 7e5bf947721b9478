#pragma once

#include "catalog/Catalog.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <cstdint>
#include <vector>

namespace ocat {

// The folder tree of the loaded catalogue (FileTree), one column, straight
// over the catalogue's nodes: no per-node items, so a million folders cost
// nothing here. The catalogue is borrowed; call setCatalog again (or with
// nullptr) whenever it changes or goes away, e.g. after sortTree().
class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit FolderTreeModel(QObject* parent = nullptr);

    void setCatalog(const Catalog* catalog);
    const Catalog* catalog() const { return m_catalog; }

    // The folder index of a tree index (kNoFolder for an invalid one).
    std::uint32_t folderAt(const QModelIndex& index) const;
    QModelIndex indexOf(std::uint32_t folder) const;
    // The node at this position of the whole tree in display order (a node,
    // then its children's subtrees; the first root is 0), as a search result
    // names its folder; invalid past the end. The order is worked out on
    // first use after setCatalog.
    QModelIndex indexAtTreePosition(std::uint32_t position) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const Catalog* m_catalog = nullptr;
    mutable std::vector<std::uint32_t> m_treeOrder;
    QIcon m_driveIcon;
    QIcon m_folderIcon;
};

} // namespace ocat
