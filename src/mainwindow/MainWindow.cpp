/*
 * Builds and runs the main window: a catalogue list, a description box over a folder tree, and a
 * tab area with a hidden tab bar holding the browse list and the search page, side by side in a
 * splitter. The constructor fixes the order of construction: the workspace and models, then the
 * actions, the menus (which create the pop-ups), the tool bar (which uses them) and the centre
 * widgets, and only then the workspace's signals. updateActions recomputes the commands' enabled
 * states from the workspace and two flags; it runs on workspace signals and whenever the File or
 * Actions menu opens. The views let go of the loaded catalogue before the workspace swaps it, and
 * show the new one after the swap.
 */
#include "MainWindow.h"

#include "FileListModel.h"
#include "FolderTreeModel.h"

#include "about/AboutWindow.h"
#include "about/Help.h"
#include "catalog/SortKeys.h"

#include "drives/DriveList.h"
#include "drives/ui/NewCatalogWizard.h"
#include "search/ui/SearchPage.h"
#include "settings/ui/SessionCommands.h"
#include "widgets/ProgressWindow.h"
#include "widgets/StoreImages.h"
#include "workspace/CatalogListModel.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace ocat {

namespace {

// Starting size in pixels. buildCentre also divides kStartWidth among the splitter's three panes.
constexpr int kStartWidth = 898;
constexpr int kStartHeight = 621;

// Greyed controls take the button face as their background, active ones the
// window colour, so a catalogue-less window reads as empty at a glance.
void setGreyed(QWidget* widget, bool greyed)
{
    // Only the Base role changes, in all three colour groups, so the disabled look also uses the
    // button face. setEnabled then blocks input.
    QPalette pal = widget->palette();
    QColor base = greyed ? QApplication::palette().color(QPalette::Button)
                         : QApplication::palette().color(QPalette::Base);
    pal.setColor(QPalette::Active, QPalette::Base, base);
    pal.setColor(QPalette::Inactive, QPalette::Base, base);
    pal.setColor(QPalette::Disabled, QPalette::Base, base);
    widget->setPalette(pal);
    widget->setEnabled(!greyed);
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(tr("orvane Catalog"));
    setWindowIcon(StoreImages::catalog());
    // Both folders start at the process's working directory. m_lastFolder is passed to each
    // session command when its action is triggered.
    m_lastFolder = QDir::currentPath();
    m_lastNewCatalogFolder = QDir::currentPath();

    // The workspace comes first, because the session commands, the catalogue list view's model and
    // the search page all take it.
    m_workspace = new Workspace(this);
    m_workspace->setDialogOwner(this);
    m_sessions = std::make_unique<SessionCommands>(m_workspace, this);
    m_treeModel = new FolderTreeModel(this);
    m_fileModel = new FileListModel(this);

    // The actions are made before they are connected. buildMenus must run before buildToolBar,
    // because the tool bar uses the view pop-up and the tool-bar pop-up that buildMenus creates.
    m_actions = MainActions::create(this);
    connectActions();
    buildMenus();
    buildToolBar();
    buildCentre();
    statusBar()->setSizeGripEnabled(true);

    // The progress window is handed to the workspace before the workspace's signals are connected.
    m_progress = new ProgressWindow(this);
    m_workspace->setProgressWindow(m_progress);
    connectWorkspace();

    resize(kStartWidth, kStartHeight);
    // Centres the window on the primary screen's available area using integer halves. For a
    // 1920x1080 area at 0,0 the window moves to (511, 229). Without a primary screen, no move is
    // made.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - kStartWidth) / 2,
             area.top() + (area.height() - kStartHeight) / 2);
    }

    // Starts greyed, as when no catalogue is shown. This needs the widgets that buildCentre made.
    setControlsActive(false);
    updateActions();
    updateSearchControls();
}

MainWindow::~MainWindow()
{
    // The views borrow the catalogue: let go of it before it goes.
    releaseViews();
}

// ---------------------------------------------------------------- building

void MainWindow::connectActions()
{
    const MainActions& a = m_actions;
    connect(a.newCatalog, &QAction::triggered, this, &MainWindow::newCatalog);
    connect(a.newCatalogButton, &QAction::triggered, this, &MainWindow::newCatalog);
    // Each session command receives m_lastFolder as it stands when the action is triggered.
    connect(a.newSession, &QAction::triggered, this,
            [this] { m_sessions->newSession(m_lastFolder); });
    connect(a.openSession, &QAction::triggered, this,
            [this] { m_sessions->openSession(m_lastFolder); });
    connect(a.saveSession, &QAction::triggered, this,
            [this] { m_sessions->saveSession(m_lastFolder); });
    connect(a.saveSessionAs, &QAction::triggered, this,
            [this] { m_sessions->saveSessionAs(m_lastFolder); });
    connect(a.save, &QAction::triggered, this, &MainWindow::save);
    connect(a.saveAs, &QAction::triggered, this, &MainWindow::saveAs);
    connect(a.close, &QAction::triggered, this, [this] { closeCatalog(); });
    connect(a.exportListing, &QAction::triggered, this, &MainWindow::exportListing);
    connect(a.print, &QAction::triggered, this, &MainWindow::printCovers);
    connect(a.exit, &QAction::triggered, this, &MainWindow::exitProgram);
    connect(a.add, &QAction::triggered, this, &MainWindow::addCatalogs);
    connect(a.removeCatalog, &QAction::triggered, this, &MainWindow::removeCatalog);
    connect(a.removeAll, &QAction::triggered, this, &MainWindow::removeAllCatalogs);
    // Switches to whichever page is not in front now.
    connect(a.searchOrBrowse, &QAction::triggered, this, [this] { setPage(!browsePageInFront()); });
    connect(a.toolBar, &QAction::triggered, this, &MainWindow::toggleToolBar);
    connect(a.textLabels, &QAction::triggered, this, &MainWindow::toggleTextLabels);
    connect(a.toolBarTextLabels, &QAction::triggered, this, &MainWindow::toggleTextLabels);
    connect(a.hideToolBar, &QAction::triggered, this, &MainWindow::toggleToolBar);
    // The handler sets the check mark itself (it also runs without a click).
    connect(a.showTabs, &QAction::triggered, this, [this] {
        m_actions.showTabs->setChecked(!m_actions.showTabs->isChecked());
        toggleTabs();
    });
    // The menu copy and the pop-up copy of style i both call setViewStyle with the same
    // FileListView::Style, cast from the index.
    for (std::size_t i = 0; i < a.menuStyles.size(); ++i) {
        auto style = static_cast<FileListView::Style>(i);
        for (QAction* styleAction : {a.menuStyles[i], a.popupStyles[i]})
            connect(styleAction, &QAction::triggered, this, [this, style] { setViewStyle(style); });
    }
    // Arrange Icons hands column 0, 1 or 2 to the file model's columnClicked. updateViewMenu maps
    // the resulting sort mode back to these three entries.
    connect(a.byName, &QAction::triggered, this, [this] { m_fileModel->columnClicked(0); });
    connect(a.bySize, &QAction::triggered, this, [this] { m_fileModel->columnClicked(1); });
    connect(a.byDate, &QAction::triggered, this, [this] { m_fileModel->columnClicked(2); });
    connect(a.fullCatalogPath, &QAction::triggered, this, &MainWindow::toggleFullPaths);
    connect(a.help, &QAction::triggered, this, [this] { help::showHelp(this); });
    connect(a.about, &QAction::triggered, this, [this] {
        // Made once and kept, like the program's other secondary windows.
        if (!m_aboutWindow)
            m_aboutWindow = new AboutWindow(this);
        m_aboutWindow->exec();
    });
    connect(a.popupRemove, &QAction::triggered, this, &MainWindow::removeCatalog);
    // Expand All and Collapse All act on the folder tree only.
    connect(a.expandAll, &QAction::triggered, this, [this] { m_fileTree->expandAll(); });
    connect(a.collapseAll, &QAction::triggered, this, [this] { m_fileTree->collapseAll(); });
    connect(a.browsePage, &QAction::triggered, this, [this] { setPage(true); });
    connect(a.searchPage, &QAction::triggered, this, [this] { setPage(false); });
}

void MainWindow::buildMenus()
{
    const MainActions& a = m_actions;
    m_fileMenu = menuBar()->addMenu(tr("&File"));
    m_fileMenu->setObjectName(QStringLiteral("File1"));
    m_fileMenu->addAction(a.newCatalog);
    m_fileMenu->addSeparator();
    m_fileMenu->addActions({a.newSession, a.openSession, a.saveSession, a.saveSessionAs});
    m_fileMenu->addSeparator();
    m_fileMenu->addActions({a.save, a.saveAs, a.close});
    m_fileMenu->addSeparator();
    m_fileMenu->addActions({a.exportListing, a.print});
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(a.exit);
    // Enabled states are refreshed just before the menu opens, not only when the workspace signals
    // a change.
    connect(m_fileMenu, &QMenu::aboutToShow, this, &MainWindow::updateActions);

    m_actionsMenu = menuBar()->addMenu(tr("&Actions"));
    m_actionsMenu->setObjectName(QStringLiteral("Actions1"));
    m_actionsMenu->addActions({a.add, a.removeCatalog, a.removeAll});
    m_actionsMenu->addSeparator();
    m_actionsMenu->addAction(a.searchOrBrowse);
    // Opening the Actions menu also retitles searchOrBrowse after the page that is not in front.
    connect(m_actionsMenu, &QMenu::aboutToShow, this, &MainWindow::updateActionsMenu);

    m_viewMenu = menuBar()->addMenu(tr("&View"));
    m_viewMenu->setObjectName(QStringLiteral("View1"));
    m_viewMenu->addActions({a.toolBar, a.textLabels, a.showTabs});
    m_viewMenu->addSeparator();
    for (QAction* style : a.menuStyles)
        m_viewMenu->addAction(style);
    m_viewMenu->addSeparator();
    QMenu* arrange = m_viewMenu->addMenu(tr("Arrange &Icons"));
    arrange->setObjectName(QStringLiteral("ArrangeIcons1"));
    arrange->addActions({a.byName, a.bySize, a.byDate});
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(a.fullCatalogPath);
    connect(m_viewMenu, &QMenu::aboutToShow, this, &MainWindow::updateViewMenu);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->addActions({a.help, a.about});

    m_catsPopup = new QMenu(this);
    m_catsPopup->setObjectName(QStringLiteral("CatsListPopup"));
    m_catsPopup->addAction(a.popupRename);
    // This separator is hidden along with popupRename, which starts invisible.
    m_catsPopup->addSeparator()->setVisible(false);
    m_catsPopup->addAction(a.popupRemove);

    m_treePopup = new QMenu(this);
    m_treePopup->setObjectName(QStringLiteral("FileTreePopupMenu"));
    m_treePopup->addActions({a.expandAll, a.collapseAll});

    m_iconPopup = new QMenu(this);
    m_iconPopup->setObjectName(QStringLiteral("IconPopup"));
    for (QAction* style : a.popupStyles)
        m_iconPopup->addAction(style);

    m_toolBarPopup = new QMenu(this);
    m_toolBarPopup->setObjectName(QStringLiteral("MenuPopup"));
    m_toolBarPopup->addActions({a.toolBarTextLabels, a.dock, a.hideToolBar});
    // The pop-up's check mark is read from the tool bar's button style each time the pop-up opens.
    // It is checked unless the buttons show icons only.
    connect(m_toolBarPopup, &QMenu::aboutToShow, this, [this] {
        m_actions.toolBarTextLabels->setChecked(m_toolBar->toolButtonStyle() !=
                                                Qt::ToolButtonIconOnly);
    });
}

void MainWindow::buildToolBar()
{
    const MainActions& a = m_actions;
    m_toolBar = addToolBar(tr("Tool bar"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(22, 22));
    // The tool bar opens its own pop-up at the click position mapped to screen coordinates.
    m_toolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_toolBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_toolBarPopup->popup(m_toolBar->mapToGlobal(pos)); });

    m_toolBar->addActions({a.newSession, a.openSession});
    m_toolBar->addSeparator();
    m_toolBar->addActions({a.newCatalogButton, a.add, a.save, a.close, a.removeCatalog});
    m_toolBar->addSeparator();
    m_toolBar->addAction(a.print);
    m_toolBar->addSeparator();

    // "View": a click cycles the styles, the arrow drops the style menu.
    m_viewButton = new QToolButton(m_toolBar);
    m_viewButton->setObjectName(QStringLiteral("ViewButton"));
    m_viewButton->setText(tr("View"));
    m_viewButton->setToolTip(tr("Views"));
    m_viewButton->setIcon(themedIcon("view-list-details", QStyle::SP_FileDialogListView));
    // MenuButtonPopup splits the button: clicked fires only from the main part, while the arrow
    // drops m_iconPopup.
    m_viewButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_viewButton->setMenu(m_iconPopup);
    m_viewButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The View button is a widget, not an action, so it follows the tool bar's text-label style
    // through this signal.
    connect(m_toolBar, &QToolBar::toolButtonStyleChanged, m_viewButton,
            &QToolButton::setToolButtonStyle);
    connect(m_viewButton, &QToolButton::clicked, this, &MainWindow::cycleViewStyle);
    m_toolBar->addWidget(m_viewButton);
    m_toolBar->addSeparator();
    m_toolBar->addActions({a.browsePage, a.searchPage});
}

void MainWindow::buildCentre()
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setHandleWidth(3);
    m_splitter->setChildrenCollapsible(false);

    m_catsView = new QTreeView(m_splitter);
    m_catsView->setObjectName(QStringLiteral("CatsView"));
    m_catsView->setToolTip(tr("Catalogs"));
    m_catsView->setAccessibleName(tr("Catalogs"));
    m_catsView->setModel(m_workspace->catalogList());
    // The catalogue list is flat: no root decoration and no expanding. Whole rows are selected,
    // one at a time, and editing is off.
    m_catsView->setRootIsDecorated(false);
    m_catsView->setItemsExpandable(false);
    m_catsView->setUniformRowHeights(true);
    m_catsView->setAllColumnsShowFocus(true);
    m_catsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_catsView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_catsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Full paths of catalogues in one deep folder differ at their end.
    m_catsView->setTextElideMode(Qt::ElideMiddle);
    m_catsView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_catsView->header()->setSectionsClickable(true);
    m_catsView->header()->setSectionsMovable(false);
    m_catsView->header()->setStretchLastSection(false);
    // "Modified" wide enough for a whole date in this font; "Name" takes the rest.
    CatalogListModel* list = m_workspace->catalogList();
    // The width of a sample full date plus 28 pixels. The column keeps the model's default width
    // if that is wider.
    int dateWidth =
        m_catsView->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + 28;
    m_catsView->setColumnWidth(1, std::max(list->defaultColumnWidth(1), dateWidth));
    m_catsView->setColumnWidth(0, list->defaultColumnWidth(0));
    connect(m_catsView->header(), &QHeaderView::sectionClicked, list,
            &SortableListModel::columnClicked);
    // A single click and a double click both activate the selected entry.
    connect(m_catsView, &QAbstractItemView::clicked, this, &MainWindow::activateSelectedEntry);
    connect(m_catsView, &QAbstractItemView::doubleClicked, this,
            &MainWindow::activateSelectedEntry);
    connect(m_catsView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Remove in the pop-up is enabled only while a row is selected. The pop-up opens at the
        // viewport point mapped to the screen.
        m_actions.popupRemove->setEnabled(selectedRow() >= 0);
        m_catsPopup->popup(m_catsView->viewport()->mapToGlobal(pos));
    });
    // Drops are accepted. Events of both the view and its viewport go through this window's
    // eventFilter, since an item view receives mouse and drop events on its viewport.
    m_catsView->setAcceptDrops(true);
    m_catsView->installEventFilter(this);
    m_catsView->viewport()->installEventFilter(this);

    m_panelTree = new QWidget(m_splitter);
    m_panelTree->setObjectName(QStringLiteral("PanelTree"));
    auto* treeLayout = new QVBoxLayout(m_panelTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(5);
    m_descriptionEdit = new QLineEdit(m_panelTree);
    m_descriptionEdit->setObjectName(QStringLiteral("Descriptionedit"));
    m_descriptionEdit->setAccessibleName(tr("Description"));
    m_descriptionEdit->setFixedHeight(25);
    // A description may be any length; the box's default limit of 32767
    // characters would cut a long one short on its next save.
    m_descriptionEdit->setMaxLength(std::numeric_limits<int>::max());
    m_descriptionEdit->setPlaceholderText(tr("Description"));
    // textChanged fires when code sets the text as well as on typing, so the workspace sees every
    // change to the box.
    connect(m_descriptionEdit, &QLineEdit::textChanged, m_workspace,
            &Workspace::setDescriptionText);
    treeLayout->addWidget(m_descriptionEdit);
    m_fileTree = new QTreeView(m_panelTree);
    m_fileTree->setObjectName(QStringLiteral("FileTree"));
    m_fileTree->setAccessibleName(tr("Folders"));
    m_fileTree->setModel(m_treeModel);
    m_fileTree->setHeaderHidden(true);
    m_fileTree->setIndentation(19);
    m_fileTree->setUniformRowHeights(true);
    m_fileTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fileTree->setMinimumWidth(50);
    m_fileTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_fileTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        m_treePopup->popup(m_fileTree->viewport()->mapToGlobal(pos));
    });
    // Connected after setModel, because setModel replaces the view's selection model. A connection
    // made earlier would watch the old one.
    connect(m_fileTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::showSelectedFolder);
    treeLayout->addWidget(m_fileTree, 1);

    m_tabs = new QTabWidget(m_splitter);
    m_tabs->setObjectName(QStringLiteral("TabControl1"));
    auto* browsePage = new QWidget;
    browsePage->setObjectName(QStringLiteral("FileListTab"));
    auto* browseLayout = new QVBoxLayout(browsePage);
    browseLayout->setContentsMargins(0, 0, 0, 0);
    m_fileList = new FileListView(browsePage);
    m_fileList->setObjectName(QStringLiteral("FileList"));
    m_fileList->setAccessibleName(tr("Files"));
    m_fileList->setModel(m_fileModel);
    browseLayout->addWidget(m_fileList);
    m_tabs->addTab(browsePage, themedIcon("folder-open", QStyle::SP_DirOpenIcon), tr("Browse"));
    m_searchPage = new SearchPage(m_workspace);
    connect(m_searchPage, &SearchPage::scopeChanged, this, &MainWindow::updateSearchControls);
    m_tabs->addTab(m_searchPage, themedIcon("edit-find", QStyle::SP_FileDialogContentsView),
                   tr("Search"));
    // No tab bar is shown: the page is chosen through the browse and search buttons and
    // searchOrBrowse.
    m_tabs->tabBar()->hide();
    m_tabs->setCurrentIndex(0);
    // Applied once for the starting page, and again after every page change.
    keepHiddenPagesFromSizing();
    // Keeps the exclusive page buttons in step however the page changes. It also puts focus in the
    // search page's name box when that page comes to the front.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        keepHiddenPagesFromSizing();
        if (index == 0) {
            m_actions.browsePage->setChecked(true);
        } else {
            m_actions.searchPage->setChecked(true);
            m_searchPage->nameCombo()->setFocus();
        }
    });

    m_splitter->addWidget(m_catsView);
    m_splitter->addWidget(m_panelTree);
    m_splitter->addWidget(m_tabs);
    // Only the pages' pane grows or shrinks with the window; the list and the tree keep their
    // widths.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);
    // Worked example: with a date column of 150 pixels the list gets max(185, 275) = 275, and the
    // pages get 898 - 275 - 197 - 6 = 420. The 6 covers the two 3-pixel handles.
    int catsWidth = std::max(185, m_catsView->columnWidth(1) + 125);
    m_splitter->setSizes({catsWidth, 197, kStartWidth - catsWidth - 197 - 6});
    setCentralWidget(m_splitter);
}

void MainWindow::keepHiddenPagesFromSizing()
{
    // A page not in front must not hold the pane at its minimum width: on a
    // narrow window it would squeeze the catalogue list and tree to nothing.
    for (int i = 0; i < m_tabs->count(); ++i) {
        QWidget* page = m_tabs->widget(i);
        bool front = i == m_tabs->currentIndex();
        // With Ignored, the layout disregards the page's size hints, so a page behind does not set
        // the pane's minimum width.
        page->setSizePolicy(front ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                            front ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
}

void MainWindow::connectWorkspace()
{
    // A change to the catalogue list can affect both the search scope controls and the session and
    // remove commands.
    connect(m_workspace, &Workspace::listChanged, this, [this] {
        updateSearchControls();
        updateActions();
    });
    connect(m_workspace, &Workspace::flagsChanged, this, &MainWindow::updateActions);
    // Order matters: on the about-to-change signal the views drop the catalogue they borrow, and
    // after the change they are rebuilt from the new one.
    connect(m_workspace, &Workspace::loadedCatalogAboutToChange, this, &MainWindow::releaseViews);
    connect(m_workspace, &Workspace::loadedCatalogChanged, this, &MainWindow::showLoadedCatalog);
    connect(m_workspace, &Workspace::showFolderRequested, this, &MainWindow::showFolder);
}

QMenu* MainWindow::createPopupMenu()
{
    // The tool bar has its own pop-up; no generic dock menu anywhere else.
    return nullptr;
}

// ------------------------------------------------------------ availability

void MainWindow::updateActions()
{
    const MainActions& a = m_actions;
    // Save and Save As follow the workspace. Close, Export and Remove follow m_catalogShown, and
    // Print follows m_printEnabled; setCatalogControls sets both flags.
    bool saveAvailable = m_workspace->isSaveAvailable();
    a.save->setEnabled(saveAvailable);
    a.saveAs->setEnabled(saveAvailable);
    a.close->setEnabled(m_catalogShown);
    a.exportListing->setEnabled(m_catalogShown);
    a.removeCatalog->setEnabled(m_catalogShown);
    a.print->setEnabled(m_printEnabled);
    a.newCatalogButton->setEnabled(false);
    int count = m_workspace->catalogCount();
    // Save Session is disabled only when there is no session file name and no catalogue. A session
    // with a file name can be saved even with no catalogues.
    a.saveSession->setEnabled(!(m_workspace->sessionFileName().isEmpty() && count == 0));
    a.removeAll->setEnabled(count > 0);
    a.popupRemove->setEnabled(selectedRow() >= 0);
}

void MainWindow::updateActionsMenu()
{
    updateActions();
    // The entry names the page it would switch to: Search while browsing, Browse while searching.
    if (browsePageInFront()) {
        m_actions.searchOrBrowse->setText(tr("&Search"));
        m_actions.searchOrBrowse->setIcon(
            themedIcon("edit-find", QStyle::SP_FileDialogContentsView));
    } else {
        m_actions.searchOrBrowse->setText(tr("&Browse"));
        m_actions.searchOrBrowse->setIcon(themedIcon("folder-open", QStyle::SP_DirOpenIcon));
    }
}

void MainWindow::updateViewMenu()
{
    const MainActions& a = m_actions;
    // The View menu's style entries copy their check marks from the pop-up copies.
    for (std::size_t i = 0; i < a.menuStyles.size(); ++i)
        a.menuStyles[i]->setChecked(a.popupStyles[i]->isChecked());
    a.textLabels->setChecked(m_toolBar->toolButtonStyle() != Qt::ToolButtonIconOnly);
    a.toolBar->setChecked(!m_toolBar->isHidden());
    for (QAction* arrange : {a.byName, a.bySize, a.byDate})
        arrange->setIcon(QIcon());
    // Only name, size and date sorts mark an entry. Mode 3 (size, descending) gives bySize the
    // descending picture; a folder, catalogue or unknown key leaves all three entries without an
    // icon.
    const SortMode mode = m_fileModel->sortMode();
    const SortKey key = sortKeyOf(mode);
    QAction* arranged = key == SortKey::Name       ? a.byName
                        : key == SortKey::Size     ? a.bySize
                        : key == SortKey::Modified ? a.byDate
                                                   : nullptr;
    if (arranged)
        arranged->setIcon(isDescending(mode) ? StoreImages::sortDescending()
                                             : StoreImages::sortAscending());
    // The full-path entry reuses the sort pictures: descending while full paths are shown,
    // ascending otherwise.
    bool fullPaths = m_workspace->catalogList()->showFullPaths();
    a.fullCatalogPath->setIcon(fullPaths ? StoreImages::sortDescending()
                                         : StoreImages::sortAscending());
}

void MainWindow::setControlsActive(bool active)
{
    // Greys or restores the folder tree, the description box and both file list views. The
    // catalogue list and the search page are left as they are.
    for (QWidget* w : {static_cast<QWidget*>(m_fileTree), static_cast<QWidget*>(m_descriptionEdit),
                       static_cast<QWidget*>(m_fileList->detailsView()),
                       static_cast<QWidget*>(m_fileList->iconView())})
        setGreyed(w, !active);
}

void MainWindow::setCatalogControls(bool on)
{
    // The flags are set before updateActions, so the refresh reads the new values.
    setControlsActive(on);
    m_catalogShown = on;
    m_printEnabled = on;
    updateActions();
}

} // namespace ocat
