#pragma once

#include "catalog/Catalog.h"
#include "catalog/TextFormat.h"
#include "widgets/SortableListModel.h"

#include <cstdint>
#include <vector>

namespace ocat {

// The files of one folder of the loaded catalogue (FileList): columns "Name",
// "Size", "Modified". Rows refer to the folder's records in the catalogue
// (borrowed, see FolderTreeModel) and their texts are made when shown, so a
// folder of 100,000 files costs one index per row. Feeds both the details
// view and the icon and list views (column 0 with the file picture).
class FileListModel : public SortableListModel {
    Q_OBJECT
public:
    enum ColumnIndex { NameColumn = 0, SizeColumn = 1, ModifiedColumn = 2 };

    explicit FileListModel(QObject* parent = nullptr);

    // Shows the folder's files in their list order, then sorts them by the mode.
    void setFolder(const Catalog* catalog, std::uint32_t folder);
    void clear();
    const Catalog* catalog() const { return m_catalog; }
    std::uint32_t folder() const { return m_folder; }

    // The first row (display order) whose name is exactly these bytes, or -1.
    int rowOfName(std::string_view name) const;
    // Position of a row's file within its folder's records (kNoFolder when
    // the row is out of range), and back (-1 if none).
    std::uint32_t recordAt(int row) const;
    int rowOfRecord(std::uint32_t record) const;
    const CatalogFileRecord* fileAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    std::vector<std::uint32_t> sortedRows(SortMode mode) const override;
    void applyRowOrder(const std::vector<std::uint32_t>& order) override;

private:
    const Catalog* m_catalog = nullptr;
    std::uint32_t m_folder = kNoFolder;
    const CatalogFileRecord* m_records = nullptr; // the folder's first record
    std::vector<std::uint32_t> m_rows;            // display row -> record offset
    LocaleSeparators m_separators;
    QIcon m_fileIcon;
};

} // namespace ocat
