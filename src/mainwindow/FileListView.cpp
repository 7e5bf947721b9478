/*
 * Stacks a QTreeView for the details style and one QListView for the three icon and list styles
 * over the same model, and shows one page per style. setModel hands the model to both views, then
 * gives the list view the tree's selection model so a selection made in one style shows in the
 * other. setViewStyle reconfigures only the list view's mode, flow, icon and grid sizes before
 * raising it; the tree keeps its setup from the constructor. Header clicks are forwarded to the
 * model, which decides the sort mode.
 */
#include "FileListView.h"

#include "widgets/SortableListModel.h"

#include <QHeaderView>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace ocat {

namespace {

// The icon and list styles lay names out in fixed grid cells. A list view
// with uniform item sizes measures one item (the first row) and gives every
// item that size; measured by its text, one short name would cut every
// other name short. Sized by the cell, every name gets the whole cell.
class GridCellDelegate : public QStyledItemDelegate {
public:
    GridCellDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Subtracting the spacing on both sides keeps the item inside its cell; with the 160x20
        // grid and zero spacing the hint is exactly 160x20.
        QSize grid = m_view->gridSize();
        if (grid.isValid())
            return grid - QSize(2 * m_view->spacing(), 2 * m_view->spacing());
        // With no grid set, the text-based hint applies.
        return QStyledItemDelegate::sizeHint(option, index);
    }

private:
    QListView* m_view;
};

} // namespace

FileListView::FileListView(QWidget* parent)
    : QStackedWidget(parent), m_details(new QTreeView(this)), m_icons(new QListView(this))
{
    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setUniformRowHeights(true); // big folders: no per-row size queries
    m_details->setAllColumnsShowFocus(true);
    m_details->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_details->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_details->header()->setSectionsClickable(true);
    m_details->header()->setSortIndicatorShown(false);
    m_details->header()->setStretchLastSection(false);
    m_details->header()->setSectionResizeMode(QHeaderView::Interactive);

    m_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The delegate asks the view for its grid at every size query, so it follows whichever grid
    // the current style sets.
    m_icons->setItemDelegate(new GridCellDelegate(m_icons));
    // With uniform sizes only one item is measured; the delegate makes that measure the grid cell,
    // not the first name's text.
    m_icons->setUniformItemSizes(true);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setMovement(QListView::Static);
    m_icons->setWrapping(true);

    addWidget(m_icons);
    addWidget(m_details);
    // Details is shown at start, matching the default of m_style.
    setViewStyle(Style::Details);

    connect(m_details->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        // A click before any model is set does nothing.
        if (m_model)
            m_model->columnClicked(section);
    });
}

void FileListView::setModel(SortableListModel* model)
{
    m_model = model;
    // QAbstractItemView::setModel makes a new selection model without deleting the previous one,
    // so the tree's previous one is captured here and released below.
    QItemSelectionModel* old = m_details->selectionModel();
    m_details->setModel(model);
    m_icons->setModel(model);
    m_icons->setModelColumn(0);
    // One selection for both styles.
    QItemSelectionModel* shared = m_details->selectionModel();
    QItemSelectionModel* own = m_icons->selectionModel();
    // Both views now use the tree's selection model, so changing style keeps the selection and
    // current row.
    m_icons->setSelectionModel(shared);
    // Each discarded selection model is deleted unless it is the shared one.
    if (own && own != shared)
        own->deleteLater();
    if (old && old != shared)
        old->deleteLater();
    // Every setModel resets the details columns to the model's default widths, dropping widths the
    // user changed.
    if (model) {
        for (int c = 0; c < model->columnCount(); ++c)
            m_details->setColumnWidth(c, model->defaultColumnWidth(c));
    }
}

void FileListView::setViewStyle(Style style)
{
    m_style = style;
    // Details needs no list setup; the list view keeps its last configuration while hidden.
    if (style == Style::Details) {
        setCurrentWidget(m_details);
        return;
    }
    switch (style) {
    case Style::LargeIcons:
        m_icons->setViewMode(QListView::IconMode);
        m_icons->setFlow(QListView::LeftToRight);
        m_icons->setIconSize(QSize(32, 32));
        m_icons->setGridSize(QSize(96, 64));
        m_icons->setWordWrap(true);
        break;
    case Style::SmallIcons:
        m_icons->setViewMode(QListView::ListMode);
        m_icons->setFlow(QListView::LeftToRight);
        m_icons->setIconSize(QSize(16, 16));
        m_icons->setGridSize(QSize(160, 20));
        m_icons->setWordWrap(false);
        break;
    case Style::List:
        m_icons->setViewMode(QListView::ListMode);
        m_icons->setFlow(QListView::TopToBottom);
        m_icons->setIconSize(QSize(16, 16));
        m_icons->setGridSize(QSize(160, 20));
        m_icons->setWordWrap(false);
        break;
    // Unreachable after the early return; listed so the switch names every enumerator.
    case Style::Details:
        break;
    }
    // QListView::setViewMode resets movement, flow and wrapping to its mode's defaults, so
    // wrapping, static movement and adjusting are applied again after it.
    m_icons->setWrapping(true);
    m_icons->setMovement(QListView::Static);
    m_icons->setResizeMode(QListView::Adjust);
    setCurrentWidget(m_icons);
}

QAbstractItemView* FileListView::currentView() const
{
    if (m_style == Style::Details)
        return m_details;
    return m_icons;
}

} // namespace ocat
