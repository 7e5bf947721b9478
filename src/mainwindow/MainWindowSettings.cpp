// The main window's side of the saved settings: what it hands the store and
// how each restored value is applied.
#include "MainWindow.h"

#include "search/ui/SearchPage.h"
#include "widgets/Dialogs.h"
#include "workspace/CatalogListModel.h"
#include "workspace/Workspace.h"

#include <QComboBox>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>

namespace ocat {

// Replacing the store after the window has been shown does not restore again, because
// m_settingsRestored stays set; with a null store, showEvent restores nothing and closeEvent saves
// nothing.
void MainWindow::setSettingsStore(std::unique_ptr<SettingsStore> store)
{
    m_settingsStore = std::move(store);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Settings are applied once, on the first show only, so hiding and reshowing the window keeps
    // whatever the user has changed since then.
    if (m_settingsStore && !m_settingsRestored) {
        // The flag is set before restore runs, so a show event raised during restoring cannot
        // start a second restore.
        m_settingsRestored = true;
        m_settingsStore->restore(*this);
    }
}

// Reads every value straight from the live widgets and actions rather than from stored copies, so
// it always reports what is on screen; closeEvent passes the window to the store's save, which can
// call this.
WindowSettings MainWindow::currentSettings() const
{
    WindowSettings s;
    s.showTabs = m_actions.showTabs->isChecked();
    s.toolbarVisible = !m_toolBar->isHidden();
    s.browsePageInFront = browsePageInFront();
    // The stored flag is the reverse of the list model's: true means the list shows file names
    // rather than full paths.
    s.showFileNames = !m_workspace->catalogList()->showFullPaths();
    // Both text-under-icon and any other non-icon-only style count as text labels on.
    s.textLabels = m_toolBar->toolButtonStyle() != Qt::ToolButtonIconOnly;
    s.foldersOnly = m_searchPage->foldersOnly();
    s.allFiles = m_searchPage->searchesAllCatalogs();
    s.includeSubfolders = m_searchPage->includesSubfolders();
    s.caseSensitive = m_searchPage->caseSensitive();
    s.view = static_cast<WindowSettings::ViewStyle>(m_fileList->viewStyle());
    s.lastFolder = m_lastFolder;
    s.lastNewCatalogFolder = m_lastNewCatalogFolder;
    s.toolbarLeft = m_toolBar->contentsMargins().left();
    s.windowSize = size();
    // QList::value gives 0 for a missing index, so a splitter with fewer than three panes stores 0
    // for each missing width instead of reading past the end.
    const QList<int> panes = m_splitter->sizes();
    s.catalogListWidth = panes.value(0);
    s.folderTreeWidth = panes.value(1);
    s.pagesWidth = panes.value(2);
    // The column counts come from the fixed array sizes: 2 for the catalogue list, 3 for the
    // details view and 5 for the results.
    for (std::size_t i = 0; i < s.catalogColumns.size(); ++i)
        s.catalogColumns[i] = m_catsView->columnWidth(static_cast<int>(i));
    for (std::size_t i = 0; i < s.fileColumns.size(); ++i)
        s.fileColumns[i] = m_fileList->detailsView()->columnWidth(static_cast<int>(i));
    for (std::size_t i = 0; i < s.resultColumns.size(); ++i)
        s.resultColumns[i] = m_searchPage->resultsView()->columnWidth(static_cast<int>(i));
    // Only the combo's items are kept, in their list order; text typed into the box but never
    // added as an item is not saved.
    const QComboBox* names = m_searchPage->nameCombo();
    for (int i = 0; i < names->count(); ++i)
        s.searchHistory << names->itemText(i);
    return s;
}

void MainWindow::setLastFolders(const QString& lastFolder, const QString& lastNewCatalogFolder)
{
    m_lastFolder = lastFolder;
    m_lastNewCatalogFolder = lastNewCatalogFolder;
}

void MainWindow::setSearchHistory(const QStringList& history)
{
    QComboBox* names = m_searchPage->nameCombo();
    // Filling the list must not put its first entry into the search box.
    const QString text = names->currentText();
    names->clear();
    names->addItems(history);
    // Index -1 leaves no item chosen, and putting the earlier text back leaves the box as it was
    // before the list was refilled.
    names->setCurrentIndex(-1);
    names->setEditText(text);
}

// This hook and hideToolbar flip the current state instead of setting it, so each gives the saved
// state only when called while the window still has its opposite.
void MainWindow::showTabs() { toggleTabs(); }

void MainWindow::showSearchPage() { setPage(false); }

void MainWindow::showFullPaths()
{
    // Toggles only while the list shows file names; toggleFullPaths can still do nothing if
    // checkCatalogList refuses.
    if (!m_workspace->catalogList()->showFullPaths())
        toggleFullPaths();
}

// The casts between the two view style enums depend on their values matching; only these two
// enumerators are checked.
static_assert(int(WindowSettings::ViewStyle::LargeIcons) == int(FileListView::Style::LargeIcons) &&
              int(WindowSettings::ViewStyle::Details) == int(FileListView::Style::Details));

void MainWindow::setViewStyle(WindowSettings::ViewStyle style)
{
    setViewStyle(static_cast<FileListView::Style>(style));
}

void MainWindow::hideToolbar() { toggleToolBar(); }

void MainWindow::setToolbarLeft(int left)
{
    // The tool bar cannot be dragged along its line here; the stored
    // position becomes its indent, kept within the window.
    QMargins m = m_toolBar->contentsMargins();
    // The upper bound is kept at 0 or more because std::clamp requires lo <= hi. Example: in an
    // 800-pixel-wide window a stored 500 becomes 400, and -10 becomes 0.
    m.setLeft(std::clamp(left, 0, std::max(0, width() / 2)));
    m_toolBar->setContentsMargins(m);
}

void MainWindow::setTextLabels(bool on)
{
    if ((m_toolBar->toolButtonStyle() != Qt::ToolButtonIconOnly) != on)
        toggleTextLabels();
}

void MainWindow::setPaneSizes(QSize window, int catalogList, int folderTree, int pages)
{
    // The window is resized first; QSplitter::setSizes keeps the splitter's overall size and
    // shares any extra or missing space by the ratio of the given sizes.
    resize(window);
    m_splitter->setSizes({catalogList, folderTree, pages});
}

void MainWindow::setSearchOptions(bool foldersOnly, bool allFiles, bool includeSubfolders,
                                  bool caseSensitive)
{
    m_searchPage->setOptions(foldersOnly, allFiles, includeSubfolders, caseSensitive);
}

void MainWindow::setColumnWidths(const std::array<int, 2>& catalog,
                                 const std::array<int, 3>& files,
                                 const std::array<int, 5>& results)
{
    // Width i goes to column i, so the array orders must match those read back in currentSettings.
    for (std::size_t i = 0; i < catalog.size(); ++i)
        m_catsView->setColumnWidth(static_cast<int>(i), catalog[i]);
    for (std::size_t i = 0; i < files.size(); ++i)
        m_fileList->detailsView()->setColumnWidth(static_cast<int>(i), files[i]);
    for (std::size_t i = 0; i < results.size(); ++i)
        m_searchPage->resultsView()->setColumnWidth(static_cast<int>(i), results[i]);
}

void MainWindow::settingsError(const QString& text, Placement placement)
{
    // The store's placement is turned into the dialog's: ScreenCentre stays ScreenCentre, and
    // every other value becomes Convention.
    Dialogs::message(this, Dialogs::Kind::Error, text, QMessageBox::Ok,
                     placement == Placement::ScreenCentre ? Dialogs::Placement::ScreenCentre
                                                          : Dialogs::Placement::Convention);
}

} // namespace ocat
