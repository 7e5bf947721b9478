// The main window's browsing views: what they show of the loaded catalogue,
// their styles, and the pages and bars around them.
#include "MainWindow.h"

#include "FileListModel.h"
#include "FolderTreeModel.h"

#include "export/ui/ExportWindow.h"
#include "search/ui/SearchPage.h"
#include "widgets/TextCodec.h"
#include "workspace/CatalogListModel.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

namespace ocat {

// Drops both views' links to the catalogue they show. Callers run it before that catalogue is
// replaced, moved or closed, such as the wizard's scan, its discard and the window closing.
void MainWindow::releaseViews()
{
    m_fileModel->clear();
    m_treeModel->setCatalog(nullptr);
}

void MainWindow::showLoadedCatalog()
{
    {
        // The text comes from the workspace: no edit to report back.
        QSignalBlocker blocker(m_descriptionEdit);
        m_descriptionEdit->setText(m_workspace->descriptionText());
        // A long description shows its start.
        m_descriptionEdit->setCursorPosition(0);
    }
    int row = m_workspace->loadedRow();
    // No loaded row means no catalogue: the views are emptied, the catalogue controls turned off
    // and the list selection cleared.
    if (row >= 0) {
        setCatalogControls(true);
        showTree(m_workspace->catalog());
        selectRow(row);
    } else {
        releaseViews();
        setCatalogControls(false);
        clearSelection();
    }
    // Runs in both branches, because the search page's controls depend on the catalogue count and
    // the selection, which both branches can change.
    updateSearchControls();
}

void MainWindow::showTree(const Catalog& catalog)
{
    // The model keeps the address, so the catalogue must outlive its use here until releaseViews
    // detaches it.
    m_treeModel->setCatalog(&catalog);
    // A catalogue with no roots is shown as an empty tree with nothing selected.
    if (catalog.roots().empty())
        return;
    QModelIndex first = m_treeModel->indexOf(catalog.roots().front());
    m_fileTree->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
    m_fileTree->expand(first);
}

void MainWindow::showSelectedFolder()
{
    // Returns without change when no catalogue is shown, the tree is detached, or the current
    // index is not a folder; otherwise the file list and the search page's start folder follow the
    // tree.
    if (!m_catalogShown || !m_treeModel->catalog())
        return;
    std::uint32_t folder = m_treeModel->folderAt(m_fileTree->selectionModel()->currentIndex());
    if (folder == kNoFolder)
        return;
    const Catalog& catalog = *m_treeModel->catalog();
    m_fileModel->setFolder(&catalog, folder);
    m_searchPage->setStartFolder(folder, decodeText(catalog.folderPath(folder)));
}

void MainWindow::showFolder(std::uint32_t folder, const QString& fileName)
{
    // Only the workspace's catalogue is searched, so a folder number is not used while the tree
    // shows another catalogue, such as the wizard's scan preview.
    if (m_treeModel->catalog() != &m_workspace->catalog())
        return;
    QModelIndex index = m_treeModel->indexOf(folder);
    m_fileTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // Reveals the folder: its ancestors open one level each.
    m_fileTree->scrollTo(index);
    // A folder alone leaves the page in front (Goto Folder keeps the results
    // in sight); a file is shown on the Browse page.
    if (fileName.isEmpty())
        return;
    setPage(true);
    QAbstractItemView* view = m_fileList->currentView();
    // Looks for an exact match on the first column's text, and the first match wins; if no file
    // matches, the page still changes and the view gets focus with its selection unchanged.
    for (int row = 0; row < m_fileModel->rowCount(); ++row) {
        QModelIndex file = m_fileModel->index(row, 0);
        if (file.data().toString() == fileName) {
            view->selectionModel()->setCurrentIndex(file, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
            view->scrollTo(file);
            break;
        }
    }
    view->setFocus();
}

FileListView::Style MainWindow::fileListStyle() const { return m_fileList->viewStyle(); }

void MainWindow::setViewStyle(FileListView::Style style)
{
    m_fileList->setViewStyle(style);
    // Action i stands for the style with value i, and the popup and menu entries are checked
    // together so both show the same choice.
    for (std::size_t i = 0; i < m_actions.menuStyles.size(); ++i) {
        bool chosen = static_cast<FileListView::Style>(i) == style;
        m_actions.popupStyles[i]->setChecked(chosen);
        m_actions.menuStyles[i]->setChecked(chosen);
    }
    // The current sort mode is applied again after the view changes.
    m_fileModel->sortByMode(m_fileModel->sortMode());
}

void MainWindow::cycleViewStyle()
{
    // The style after the last one wraps to the first: with N styles, style N-1 gives (N-1+1) % N
    // = 0.
    int next = (static_cast<int>(m_fileList->viewStyle()) + 1) % FileListView::kStyleCount;
    setViewStyle(static_cast<FileListView::Style>(next));
}

void MainWindow::toggleToolBar()
{
    m_toolBar->setHidden(!m_toolBar->isHidden());
    m_actions.toolBar->setChecked(!m_toolBar->isHidden());
}

void MainWindow::toggleTextLabels()
{
    bool captions = m_toolBar->toolButtonStyle() != Qt::ToolButtonIconOnly;
    // Text labels are turned on as text under the icon; both check actions are given the new
    // state.
    m_toolBar->setToolButtonStyle(captions ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    m_actions.toolBarTextLabels->setChecked(!captions);
    m_actions.textLabels->setChecked(!captions);
}

// Tab 0 is the Browse page and tab 1 the Search page; setPage relies on the same order.
bool MainWindow::browsePageInFront() const { return m_tabs->currentIndex() == 0; }

void MainWindow::setPage(bool browse) { m_tabs->setCurrentIndex(browse ? 0 : 1); }

void MainWindow::toggleTabs()
{
    bool show = !m_actions.showTabs->isChecked();
    // The front page is read before the tab bar's visibility changes and set again afterwards, so
    // showing or hiding the bar leaves the same page in front.
    int front = m_tabs->currentIndex();
    m_tabs->tabBar()->setVisible(show);
    m_tabs->setCurrentIndex(front);
    m_actions.showTabs->setChecked(show);
}

void MainWindow::updateSearchControls()
{
    m_searchPage->updateControls(m_workspace->catalogCount() > 0, selectedRow() >= 0);
}

int MainWindow::selectedRow() const
{
    const QModelIndexList rows = m_catsView->selectionModel()->selectedRows();
    // Returns the first selected row, or -1 when nothing is selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void MainWindow::selectRow(int row)
{
    QModelIndex index = m_workspace->catalogList()->index(row, 0);
    m_catsView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    m_catsView->scrollTo(index);
}

void MainWindow::clearSelection() { m_catsView->selectionModel()->clear(); }


void MainWindow::exportListing()
{
    if (!m_catalogShown)
        return;
    // Made once and kept, so the window's options carry over from one export to the next.
    if (!m_exportWindow)
        m_exportWindow = new ExportWindow(this);
    const Catalog& catalog = m_workspace->catalog();
    std::uint32_t folder = m_treeModel->folderAt(m_fileTree->selectionModel()->currentIndex());
    // The selected folder's own path, also while the search box shows the
    // all-catalogue search and so no folder.
    QString path = folder == kNoFolder ? QString() : decodeText(catalog.folderPath(folder));
    // The source is always the workspace's loaded catalogue with the tree's current folder; with
    // no folder, the path passed on is empty.
    m_exportWindow->setSource(&catalog, folder, path);
    m_exportWindow->exec();
}

} // namespace ocat
