#pragma once

#include "catalog/TextFormat.h"
#include "search/SearchEngine.h"
#include "search/ui/ResultStore.h"
#include "widgets/SortableListModel.h"

#include <QIcon>

#include <cstdint>
#include <optional>
#include <vector>

namespace ocat {

// The search results (ResultsList): columns "Name", "Folder", "Catalog",
// "Size", "Modified". Folder rows show "Folder" as their size (sorting as 0)
// and the date text of 0.0 as their time. Rows are kept in a ResultStore;
// texts are made only for the cells a view asks for.
class ResultsListModel : public SortableListModel {
    Q_OBJECT
public:
    enum ColumnIndex { NameColumn = 0, FolderColumn, CatalogColumn, SizeColumn, ModifiedColumn };

    explicit ResultsListModel(QObject* parent = nullptr);

    // A running search adds its hits here without telling views (one signal
    // per hit would cost more than the search); showFoundRows() then shows
    // all rows found so far in one insertion, after the rows already shown.
    void addFound(const SearchRow& hit, std::string_view catalogPath)
    {
        m_store.add(hit, catalogPath);
    }
    void addFound(const SearchRow& hit, std::string_view catalogPath, std::uint32_t folderIndex)
    {
        m_store.add(hit, catalogPath, folderIndex);
    }
    std::size_t unshownRows() const { return m_store.size() - m_order.size(); }
    void showFoundRows();

    // Appends rows in the order given, shown at once (after any found ones).
    void appendRows(const std::vector<ResultRow>& rows);
    void appendRow(const ResultRow& row);
    void clear();
    // A copy of the row shown at this position (none when out of range).
    std::optional<ResultRow> rowAt(int row) const;
    bool isFolderRow(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const ResultStore& store() const { return m_store; }

protected:
    std::vector<std::uint32_t> sortedRows(SortMode mode) const override;
    void applyRowOrder(const std::vector<std::uint32_t>& order) override;

private:
    std::size_t stored(std::size_t displayRow) const { return m_order[displayRow]; }
    bool validRow(int row) const
    {
        return row >= 0 && static_cast<std::size_t>(row) < m_order.size();
    }
    std::vector<std::uint32_t> nameOrder(bool descending) const;

    ResultStore m_store;
    std::vector<std::uint32_t> m_order; // display row -> stored row (sorting moves no rows)
    LocaleSeparators m_separators;
    QIcon m_fileIcon;
    QIcon m_folderIcon;
};

} // namespace ocat
