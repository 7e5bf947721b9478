#pragma once

#include <QStackedWidget>

class QAbstractItemView;
class QListView;
class QTreeView;

namespace ocat {

class SortableListModel;

// One list model in the four styles of a list view: large icons, small
// icons, list and details (at start). Details is a QTreeView with
// the model's fixed column widths and clickable headers (a click goes to the
// model's column-click rule); the other three are one QListView over column
// 0. Both views share one selection model, so a style change keeps the
// selection and the current row.
class FileListView : public QStackedWidget {
    Q_OBJECT
public:
    // In the order the View button cycles through them.
    enum class Style { LargeIcons, SmallIcons, List, Details };
    static constexpr int kStyleCount = 4;

    explicit FileListView(QWidget* parent = nullptr);

    void setModel(SortableListModel* model);
    SortableListModel* model() const { return m_model; }

    void setViewStyle(Style style);
    Style viewStyle() const { return m_style; }

    QTreeView* detailsView() const { return m_details; }
    QListView* iconView() const { return m_icons; }
    // The view on show for the current style.
    QAbstractItemView* currentView() const;

private:
    SortableListModel* m_model = nullptr;
    QTreeView* m_details;
    QListView* m_icons;
    Style m_style = Style::Details;
};

} // namespace ocat
