#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

#include "catalog/SortKeys.h"

#include <cstdint>
#include <vector>

namespace ocat {

// What the three lists of the main window share: fixed columns with their
// captions, widths and alignments, a sort mode (by name at start), the column-click
// rule and the arrow in the header of the sorted column. A sort reorders the
// rows in place (persistent indexes, so selection and current row, follow
// their rows) and is stable: rows that compare equal keep their order.
class SortableListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString caption;
        int width;
        Qt::Alignment alignment;
    };

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The column's width in pixels as the window lays it out at start.
    int defaultColumnWidth(int column) const;
    QString columnCaption(int column) const;

    SortMode sortMode() const { return m_mode; }
    // Sorts by the mode; a mode whose column this list lacks changes the
    // mode (and the arrows) but not the order.
    void sortByMode(SortMode mode);
    // A click on a column header: the new mode by the column's caption, then a sort.
    void columnClicked(int column);

protected:
    SortableListModel(std::vector<Column> columns, QObject* parent);

    // The current rows (0..n-1 in display order) rearranged for the mode:
    // result[newRow] = oldRow. Called only for modes with a column here.
    virtual std::vector<std::uint32_t> sortedRows(SortMode mode) const = 0;
    // Rearranges the rows' storage by such a result.
    virtual void applyRowOrder(const std::vector<std::uint32_t>& order) = 0;
    // Sorting without telling views (inside a model reset).
    void sortSilently();
    bool hasColumnFor(SortMode mode) const;
    QVariant alignmentOf(int column) const;

private:
    std::vector<Column> m_columns;
    SortMode m_mode = SortMode::NameAscending;
    QIcon m_ascending;
    QIcon m_descending;
};

} // namespace ocat
