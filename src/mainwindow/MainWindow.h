#pragma once

#include "FileListView.h"
#include "MainActions.h"
#include "settings/ui/WindowSettings.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <memory>

class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeView;

namespace ocat {

class AboutWindow;
struct FilesToOpen;
class Catalog;
class ExportWindow;
class FileListModel;
class CoverPrintWindow;
class FolderTreeModel;
class LinuxSystemView;
class NewCatalogWizard;
class ProgressWindow;
class SearchPage;
class SessionCommands;
class Workspace;

// The program's window: the list of open catalogues (CatsView), the loaded
// catalogue (FileTree, Descriptionedit, FileList) and the Search page. The
// catalogues and their operations belong to the workspace; the window lays
// out the views, wires the commands to it and follows its signals.
class MainWindow : public QMainWindow, private SettingsHost {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Workspace* workspace() const { return m_workspace; }
    ProgressWindow* progressWindow() const { return m_progress; }
    // Where Add's file dialog and the wizard's file dialog open.
    QString lastFolder() const { return m_lastFolder; }
    void setLastFolder(const QString& folder) { m_lastFolder = folder; }
    QString lastNewCatalogFolder() const { return m_lastNewCatalogFolder; }
    void setLastNewCatalogFolder(const QString& folder) { m_lastNewCatalogFolder = folder; }
    FileListView::Style fileListStyle() const;
    // Where the window's settings are kept: read when it is first shown,
    // written when it closes. Without one (tests) nothing is kept.
    void setSettingsStore(std::unique_ptr<SettingsStore> store);
    // Files from the command line or the desktop: catalogues are added as Add
    // adds them and the first of them is loaded; missing files are reported.
    void openFiles(const FilesToOpen& files);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QMenu* createPopupMenu() override;

private:
    // ---- layout and wiring (MainWindow.cpp) ----
    void connectActions();
    void buildMenus();
    void buildToolBar();
    void buildCentre();
    void connectWorkspace();
    void keepHiddenPagesFromSizing();
    void updateActions();
    void updateViewMenu();
    void updateActionsMenu();
    void setControlsActive(bool active);
    void setCatalogControls(bool on);

    // ---- catalogue commands (MainWindowCommands.cpp) ----
    void newCatalog();
    void addCatalogs();
    void save();
    void saveAs();
    bool closeCatalog();
    void removeCatalog();
    void removeAllCatalogs();
    void exitProgram();
    void activateSelectedEntry();
    void showScanPreview(const NewCatalogWizard& wizard, const QString& description);
    void printCovers();
    void notAvailableYet(const QString& what);
    // File "E&xport...": the export window over the loaded catalogue.
    void exportListing();

    // ---- browsing views (MainWindowViews.cpp) ----
    void releaseViews();
    void showLoadedCatalog();
    void showTree(const Catalog& catalog);
    void showFolder(std::uint32_t folder, const QString& fileName);
    void showSelectedFolder();
    void setViewStyle(FileListView::Style style);
    void cycleViewStyle();
    void toggleToolBar();
    void toggleTextLabels();
    void toggleFullPaths();
    void toggleTabs();
    void setPage(bool browse);
    bool browsePageInFront() const;
    void updateSearchControls();
    void selectRow(int row);
    int selectedRow() const;
    void clearSelection();

    // ---- saved settings (MainWindowSettings.cpp) ----
    WindowSettings currentSettings() const override;
    void setLastFolders(const QString& lastFolder, const QString& lastNewCatalogFolder) override;
    void setSearchHistory(const QStringList& history) override;
    void showTabs() override;
    void showSearchPage() override;
    void showFullPaths() override;
    void setViewStyle(WindowSettings::ViewStyle style) override;
    void hideToolbar() override;
    void setToolbarLeft(int left) override;
    void setTextLabels(bool on) override;
    void setPaneSizes(QSize window, int catalogList, int folderTree, int pages) override;
    void setSearchOptions(bool foldersOnly, bool allFiles, bool includeSubfolders,
                          bool caseSensitive) override;
    void setColumnWidths(const std::array<int, 2>& catalog, const std::array<int, 3>& files,
                         const std::array<int, 5>& results) override;
    void settingsError(const QString& text, Placement placement) override;

    Workspace* m_workspace = nullptr;
    std::unique_ptr<SessionCommands> m_sessions;
    std::unique_ptr<SettingsStore> m_settingsStore;
    bool m_settingsRestored = false;
    MainActions m_actions;
    bool m_catalogShown = false; // Close, Export and Remove are available
    bool m_printEnabled = true;
    QString m_lastFolder;
    QString m_lastNewCatalogFolder;

    FolderTreeModel* m_treeModel = nullptr;
    FileListModel* m_fileModel = nullptr;
    ProgressWindow* m_progress = nullptr;
    NewCatalogWizard* m_wizard = nullptr;
    AboutWindow* m_aboutWindow = nullptr;
    CoverPrintWindow* m_coverPrint = nullptr; // made at first use, kept for the run
    std::unique_ptr<LinuxSystemView> m_system;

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
    ExportWindow* m_exportWindow = nullptr; // made on first use, kept so its options last
};

} // namespace ocat
