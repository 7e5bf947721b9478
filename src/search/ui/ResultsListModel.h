#pragma once

#include "catalog/Catalog.h"
#include "catalog/TextFormat.h"
#include "search/SearchEngine.h"
#include "widgets/SortableListModel.h"

#include <QIcon>

#include <cstdint>
#include <string>
#include <vector>

namespace ocat {

// One row of the search results, typed; the texts are made when shown.
struct ResultRow {
    std::string name;        // raw bytes of the file or folder name
    std::string folder;      // the "Folder" column text (raw bytes)
    std::string catalog;     // the "Catalog" column text (raw bytes)
    std::string catalogPath; // full path of the catalogue the row came from ("" if unknown)
    double size = 0;
    double modified = 0;
    bool isFolder = false;
    // Pre-order index of the row's folder in its catalogue's tree (root 0), as
    // the search engine gives it: what Goto turns back into a node.
    std::uint32_t folderIndex = 0;
    std::size_t catalogIndex = 0; // position of the catalogue in the list searched
};

// A search engine hit kept as a result row (the engine's views are copied).
ResultRow resultRowOf(const SearchRow& hit, std::string catalogPath = {});

// The search results (ResultsList): columns "Name", "Folder", "Catalog",
// "Size", "Modified". Folder rows show "Folder" as their size (sorting as 0)
// and the date text of 0.0 as their time.
class ResultsListModel : public SortableListModel {
    Q_OBJECT
public:
    enum ColumnIndex { NameColumn = 0, FolderColumn, CatalogColumn, SizeColumn, ModifiedColumn };

    explicit ResultsListModel(QObject* parent = nullptr);

    // Appends rows in the order given (a search adds them as it finds them;
    // the window sorts once the search is over).
    void appendRows(std::vector<ResultRow> rows);
    void appendRow(ResultRow row);
    void clear();
    // The row shown at this position (nullptr when out of range).
    const ResultRow* rowAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    std::vector<std::uint32_t> sortedRows(SortMode mode) const override;
    void applyRowOrder(const std::vector<std::uint32_t>& order) override;

private:
    const ResultRow& stored(std::size_t displayRow) const { return m_rows[m_order[displayRow]]; }

    std::vector<ResultRow> m_rows;      // in the order they came
    std::vector<std::uint32_t> m_order; // display row -> stored row (sorting moves no strings)
    LocaleSeparators m_separators;
    QIcon m_fileIcon;
    QIcon m_folderIcon;
};

} // namespace ocat
