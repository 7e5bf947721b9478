#pragma once

#include "catalog/Catalog.h"
#include "catalog/CatalogFile.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeView;
class QWidget;

namespace ocat {

class AboutWindow;
class CatalogListModel;
struct FilesToOpen;
class FileListModel;
class FileListView;
class FolderTreeModel;
class ProgressWindow;
class SearchPage;

// The program's window: the list of open catalogues (CatsView), the one
// loaded catalogue (FileTree, Descriptionedit, FileList), the Search page,
// and every command that opens, saves, closes and removes catalogues. The
// loaded catalogue is a core Catalog owned here; the views show it through
// item models.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- state shared with the other windows ----
    bool catalogSaved() const { return m_catalogSaved; }
    bool sessionSaved() const { return m_sessionSaved; }
    void setSessionSaved(bool saved) { m_sessionSaved = saved; }
    // Row in CatsView of the loaded catalogue, -1 when none; follows its entry across sorts.
    int currentCatalogIndex() const;
    const Catalog& catalog() const { return m_catalog; }
    CatalogListModel* catalogList() const { return m_catalogList; }
    ProgressWindow* progressWindow() const { return m_progress; }
    QString lastFolder() const { return m_lastFolder; }
    void setLastFolder(const QString& folder) { m_lastFolder = folder; }
    QString lastNewCatalogFolder() const { return m_lastNewCatalogFolder; }
    void setLastNewCatalogFolder(const QString& folder) { m_lastNewCatalogFolder = folder; }
    QString sessionFileName() const { return m_sessionFileName; }
    bool showsFullPaths() const;
    int fileListStyle() const;

    // ---- operations of the loaded catalogue ----
    void clearCatalog();
    void catalogControlsOn();
    void catalogControlsOff();
    bool checkCatalogList();
    // Writes the loaded catalogue in full with the progress window; false
    // (after telling the user why) when the file could not be written.
    bool writeFullCatalogTo(const std::string& path);
    // Appends entries for the paths not yet listed (exact comparison).
    void addCatalogFiles(const QStringList& paths);
    // Files from the command line or the desktop: catalogues are added as Add
    // adds them and the first of them is loaded; missing files are reported.
    void openFiles(const FilesToOpen& files);
    // Refreshes the Search page's controls (the Search button follows the list).
    void allfilesCheckClick();

    // ---- seams for the new-catalogue wizard ----
    // The wizard scans straight into the loaded catalogue: take it for the
    // scan (the views let go of it meanwhile), then hand it back.
    Catalog& catalogForScan();
    // After a successful scan: sort the tree, show it with the description
    // and the first folder's files.
    void showScannedCatalog(const QString& description);
    // Finish: lists the new file (replacing entries with the same path),
    // makes it the loaded entry and writes it. False when the write failed.
    bool finishNewCatalog(const QString& path);
    void setNewCatalogWizardVisible(bool visible) { m_wizardVisible = visible; }

    // ---- command handlers (menus, tool bar, pop-ups) ----
    void readDrive1Click();
    void addClick();
    void save1Click();
    void saveAs1Click();
    bool close1Click();
    void removeCatalog1Click();
    void removeAllCatalogs1Click();
    void fullCatalogPath1Click();
    void exit1Click();
    void catsViewClick();
    void large1Click(int tag);
    void viewButtonClick();
    void toolbar2Click();
    void textLabels1Click();
    void filesButtonClick();
    void searchToolBarButtonClick();
    void search1Click();
    void hideTabs1Click();
    void clearButtonClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QMenu* createPopupMenu() override;

private:
    void buildActions();
    void buildMenus();
    void buildToolBar();
    void buildCentre();
    void updateActions();
    void updateViewMenu();
    void updateActionsMenu();
    void setControlsActive(bool active);

    void descriptioneditChange();
    void fileTreeChange();
    void selectRow(int row);
    int selectedRow() const;
    void clearSelection();
    // Loads the entry at row into the window (after ClearCatalog).
    void loadEntry(int row);
    void showLoadedTree();
    std::string pathAt(int row) const;
    QString displayPath(const std::string& path) const;
    // The description to store: the loaded bytes while the text is unchanged
    // (a description in another code page survives a save), else UTF-8.
    std::string descriptionBytes() const;
    bool askSave(const std::string& path);
    void showIoError(const IoResult& result);
    void notAvailableYet(const QString& what);
    void setPage(bool browse);
    bool browsePageInFront() const;

    Catalog m_catalog;
    bool m_catalogSaved = true;
    bool m_sessionSaved = true;
    bool m_saveButton = false;  // tool button Save
    bool m_closeButton = false; // tool buttons Close and Remove
    bool m_printButton = true;  // tool button Print
    bool m_wizardVisible = false;
    bool m_busy = false; // a load or save is running
    QString m_lastFolder;
    QString m_lastNewCatalogFolder;
    QString m_sessionFileName;

    CatalogListModel* m_catalogList = nullptr;
    FolderTreeModel* m_treeModel = nullptr;
    FileListModel* m_fileModel = nullptr;
    ProgressWindow* m_progress = nullptr;

    QToolBar* m_toolBar = nullptr;
    QToolButton* m_viewButton = nullptr;
    QSplitter* m_splitter = nullptr;
    QTreeView* m_catsView = nullptr;
    QWidget* m_panelTree = nullptr;
    QLineEdit* m_descriptionEdit = nullptr;
    QTreeView* m_fileTree = nullptr;
    QTabWidget* m_tabs = nullptr;
    FileListView* m_fileList = nullptr;
    SearchPage* m_searchPage = nullptr;

    QMenu* m_fileMenu = nullptr;
    QMenu* m_actionsMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_catsPopup = nullptr;
    QMenu* m_treePopup = nullptr;
    QMenu* m_iconPopup = nullptr;
    QMenu* m_toolBarPopup = nullptr;

    QAction* m_newCatalog = nullptr;       // File "&New Catalog..."
    QAction* m_newCatalogButton = nullptr; // tool button "New" (never available)
    QAction* m_newSession = nullptr;
    QAction* m_openSession = nullptr;
    QAction* m_saveSession = nullptr;
    QAction* m_saveSessionAs = nullptr;
    QAction* m_save = nullptr;
    QAction* m_saveAs = nullptr;
    QAction* m_close = nullptr;
    QAction* m_export = nullptr;
    QAction* m_print = nullptr;
    QAction* m_exit = nullptr;
    QAction* m_add = nullptr;
    QAction* m_removeCatalog = nullptr;
    QAction* m_removeAll = nullptr;
    QAction* m_search1 = nullptr;
    QAction* m_toolbar2 = nullptr;
    QAction* m_textLabels1 = nullptr;
    QAction* m_hideTabs1 = nullptr;
    std::array<QAction*, 4> m_viewStyles{};  // View menu, tags 0-3
    std::array<QAction*, 4> m_popupStyles{}; // IconPopup, tags 0-3
    QAction* m_byName = nullptr;
    QAction* m_bySize = nullptr;
    QAction* m_byDate = nullptr;
    QAction* m_fullCatalogPath = nullptr;
    QAction* m_help = nullptr;
    QAction* m_about = nullptr;
    AboutWindow* m_aboutWindow = nullptr;
    QAction* m_popupRemove = nullptr;
    QAction* m_popupRename = nullptr;
    QAction* m_expandAll = nullptr;
    QAction* m_collapseAll = nullptr;
    QAction* m_textLabels = nullptr; // tool bar pop-up
    QAction* m_dock = nullptr;
    QAction* m_hide = nullptr;
    QAction* m_filesButton = nullptr;
    QAction* m_searchToolBarButton = nullptr;
};

} // namespace ocat
