#include "MainWindow.h"

#include "about/AboutWindow.h"
#include "about/Help.h"

#include "CatalogListModel.h"
#include "widgets/Dialogs.h"
#include "FileListModel.h"
#include "FileListView.h"
#include "FolderTreeModel.h"
#include "OpenFiles.h"
#include "widgets/ProgressWindow.h"
#include "search/ui/SearchPage.h"
#include "widgets/StoreImages.h"
#include "widgets/TextCodec.h"

#include "catalog/TextFormat.h"
#include "drives/ui/NewCatalogCommand.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QDropEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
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

const QString kCatalogFilter = QStringLiteral("CD Catalog (*.cdc)");
const QString kCatalogSuffix = QStringLiteral("cdc");

// Commands use the theme's one-colour (symbolic) pictures: Adwaita draws most
// actions only that way, and mixing them with full-colour ones and Qt's own
// fallbacks made the tool bar look patched together.
QIcon themed(const char* name, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name) + QStringLiteral("-symbolic"));
    if (icon.isNull())
        icon = QIcon::fromTheme(QString::fromLatin1(name));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(fallback);
    return icon;
}

std::string toPath(const QString& path)
{
    QByteArray bytes = QFile::encodeName(path);
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QString fromPath(const std::string& path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

QString fromBytes(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The folder of a chosen file, without a trailing separator unless it is the root.
QString folderOf(const QString& file)
{
    QString dir = QFileInfo(file).absolutePath();
    if (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

// Greyed controls take the button face as their background, active ones the
// window colour, so a catalogue-less window reads as empty at a glance.
void setGreyed(QWidget* widget, bool greyed)
{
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
    setWindowTitle(QStringLiteral("orvane Catalog"));
    setWindowIcon(StoreImages::catalog());
    m_lastFolder = QDir::currentPath();
    m_lastNewCatalogFolder = QDir::currentPath();

    m_catalogList = new CatalogListModel(this);
    m_treeModel = new FolderTreeModel(this);
    m_fileModel = new FileListModel(this);

    buildActions();
    buildMenus();
    buildToolBar();
    buildCentre();
    statusBar()->setSizeGripEnabled(true);

    m_progress = new ProgressWindow(this);

    resize(898, 621);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - 898) / 2, area.top() + (area.height() - 621) / 2);
    }

    setControlsActive(false);
    updateActions();
    allfilesCheckClick();
}

MainWindow::~MainWindow()
{
    // The views borrow the catalogue: let go of it before it goes.
    m_fileModel->clear();
    m_treeModel->setCatalog(nullptr);
}

// ---------------------------------------------------------------- building

void MainWindow::buildActions()
{
    auto make = [this](const char* name, const char* text, QIcon icon = {}) {
        auto* a = new QAction(icon, QString::fromUtf8(text), this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };

    m_newCatalog =
        make("ReadDrive1", "&New Catalog...", themed("media-optical", QStyle::SP_DriveCDIcon));
    connect(m_newCatalog, &QAction::triggered, this, &MainWindow::readDrive1Click);
    m_newCatalogButton =
        make("NewCatalogButton", "New", themed("media-optical", QStyle::SP_DriveCDIcon));
    m_newCatalogButton->setToolTip(QStringLiteral("New Catalog"));
    m_newCatalogButton->setEnabled(false);
    connect(m_newCatalogButton, &QAction::triggered, this, &MainWindow::readDrive1Click);

    m_newSession = make("NewSession1", "&New Session", themed("document-new", QStyle::SP_FileIcon));
    m_newSession->setIconText(QStringLiteral("New"));
    m_newSession->setToolTip(QStringLiteral("New Session"));
    connect(m_newSession, &QAction::triggered, this,
            [this] { notAvailableYet(QStringLiteral("Sessions")); });
    m_openSession = make("OpenSession1", "Open S&ession...",
                         themed("document-open", QStyle::SP_DialogOpenButton));
    m_openSession->setIconText(QStringLiteral("Open"));
    m_openSession->setToolTip(QStringLiteral("Open Session"));
    connect(m_openSession, &QAction::triggered, this,
            [this] { notAvailableYet(QStringLiteral("Sessions")); });
    m_saveSession = make("SaveSession1", "Save Sess&ion...");
    connect(m_saveSession, &QAction::triggered, this,
            [this] { notAvailableYet(QStringLiteral("Sessions")); });
    m_saveSessionAs = make("SaveSessionAs1", "Save Sessi&on As...");
    connect(m_saveSessionAs, &QAction::triggered, this,
            [this] { notAvailableYet(QStringLiteral("Sessions")); });

    m_save = make("Save1", "&Save", themed("document-save", QStyle::SP_DialogSaveButton));
    m_save->setIconText(QStringLiteral("Save"));
    m_save->setToolTip(QStringLiteral("Save Catalog"));
    m_save->setShortcut(QKeySequence::Save);
    connect(m_save, &QAction::triggered, this, &MainWindow::save1Click);
    m_saveAs =
        make("SaveAs1", "Save &As...", themed("document-save-as", QStyle::SP_DialogSaveButton));
    connect(m_saveAs, &QAction::triggered, this, &MainWindow::saveAs1Click);
    m_close = make("Close1", "&Close", themed("window-close", QStyle::SP_DialogCloseButton));
    m_close->setIconText(QStringLiteral("Close"));
    m_close->setToolTip(QStringLiteral("Close Catalog"));
    connect(m_close, &QAction::triggered, this, [this] { close1Click(); });
    m_export = make("Export1", "E&xport...");
    connect(m_export, &QAction::triggered, this,
            [this] { notAvailableYet(QStringLiteral("Export")); });
    m_print =
        make("Print1", "&Print...", themed("document-print", QStyle::SP_FileDialogDetailedView));
    m_print->setIconText(QStringLiteral("Print"));
    m_print->setToolTip(QStringLiteral("Print CD Covers"));
    connect(m_print, &QAction::triggered, this,
            [this] { notAvailableYet(QStringLiteral("Cover printing")); });
    m_exit = make("Exit1", "&Exit", themed("application-exit", QStyle::SP_DialogCloseButton));
    m_exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_exit, &QAction::triggered, this, &MainWindow::exit1Click);

    m_add = make("Add1", "&Add Catalog(s)...", themed("list-add", QStyle::SP_FileDialogNewFolder));
    m_add->setIconText(QStringLiteral("Add"));
    m_add->setToolTip(QStringLiteral("Add Catalog"));
    m_add->setShortcut(QKeySequence::Open);
    connect(m_add, &QAction::triggered, this, &MainWindow::addClick);
    m_removeCatalog =
        make("RemoveCatalog1", "Remove &Catalog", themed("list-remove", QStyle::SP_TrashIcon));
    m_removeCatalog->setIconText(QStringLiteral("Remove"));
    m_removeCatalog->setToolTip(QStringLiteral("Remove Catalog"));
    connect(m_removeCatalog, &QAction::triggered, this, &MainWindow::removeCatalog1Click);
    m_removeAll = make("RemoveAllCatalogs1", "Remove &All Catalogs");
    connect(m_removeAll, &QAction::triggered, this, &MainWindow::removeAllCatalogs1Click);
    m_search1 = make("Search1", "&Search", themed("edit-find", QStyle::SP_FileDialogContentsView));
    connect(m_search1, &QAction::triggered, this, &MainWindow::search1Click);

    m_toolbar2 = make("Toolbar2", "Tool&bar");
    m_toolbar2->setCheckable(true);
    m_toolbar2->setChecked(true);
    connect(m_toolbar2, &QAction::triggered, this, &MainWindow::toolbar2Click);
    m_textLabels1 = make("TextLabels1", "T&ext Labels");
    m_textLabels1->setCheckable(true);
    m_textLabels1->setVisible(false);
    connect(m_textLabels1, &QAction::triggered, this, &MainWindow::textLabels1Click);
    m_hideTabs1 = make("HideTabs1", "Show &Tabs");
    m_hideTabs1->setCheckable(true);
    // The handler toggles the check mark itself (it is also run by code).
    connect(m_hideTabs1, &QAction::triggered, this, [this] {
        m_hideTabs1->setChecked(!m_hideTabs1->isChecked());
        hideTabs1Click();
    });

    const char* menuStyles[4] = {"&Large Icons", "&Small Icons", "&List", "&Details"};
    const char* popupStyles[4] = {"&Large", "&Small", "&List", "&Details"};
    const char* menuNames[4] = {"LargeIcons1", "SmallIcons1", "List2", "Details2"};
    const char* popupNames[4] = {"Large1", "Small1", "List1", "Details1"};
    for (int tag = 0; tag < 4; ++tag) {
        m_viewStyles[static_cast<std::size_t>(tag)] = make(menuNames[tag], menuStyles[tag]);
        m_popupStyles[static_cast<std::size_t>(tag)] = make(popupNames[tag], popupStyles[tag]);
        for (QAction* a : {m_viewStyles[static_cast<std::size_t>(tag)],
                           m_popupStyles[static_cast<std::size_t>(tag)]}) {
            a->setCheckable(true);
            a->setData(tag);
            connect(a, &QAction::triggered, this, [this, tag] { large1Click(tag); });
        }
    }
    m_popupStyles[3]->setChecked(true);
    m_viewStyles[3]->setChecked(true);

    m_byName = make("byName1", "by &Name");
    connect(m_byName, &QAction::triggered, this, [this] { m_fileModel->columnClicked(0); });
    m_bySize = make("bySize1", "by &Size");
    connect(m_bySize, &QAction::triggered, this, [this] { m_fileModel->columnClicked(1); });
    m_byDate = make("byDate1", "by &Date");
    connect(m_byDate, &QAction::triggered, this, [this] { m_fileModel->columnClicked(2); });

    m_fullCatalogPath = make("FullCatalogPath1", "&Full Catalog Path");
    connect(m_fullCatalogPath, &QAction::triggered, this, &MainWindow::fullCatalogPath1Click);

    m_help = make("Help2", "&Help", themed("help-contents", QStyle::SP_DialogHelpButton));
    m_help->setShortcut(QKeySequence::HelpContents);
    connect(m_help, &QAction::triggered, this, [this] { help::showHelp(this); });
    m_about = make("About1", "&About...", themed("help-about", QStyle::SP_MessageBoxInformation));
    connect(m_about, &QAction::triggered, this, [this] {
        // Made once and kept, like the program's other secondary windows.
        if (!m_aboutWindow)
            m_aboutWindow = new AboutWindow(this);
        m_aboutWindow->exec();
    });

    m_popupRename = make("Rename1", "&Rename");
    m_popupRename->setVisible(false);
    m_popupRemove = make("Remove1", "R&emove", themed("list-remove", QStyle::SP_TrashIcon));
    connect(m_popupRemove, &QAction::triggered, this, &MainWindow::removeCatalog1Click);

    m_expandAll = make("ExpandAll1", "&Expand All");
    connect(m_expandAll, &QAction::triggered, this, [this] { m_fileTree->expandAll(); });
    m_collapseAll = make("CollapseAll1", "&Collapse All");
    connect(m_collapseAll, &QAction::triggered, this, [this] { m_fileTree->collapseAll(); });

    m_textLabels = make("TextLabels2", "&Text Labels");
    m_textLabels->setCheckable(true);
    m_textLabels->setVisible(false);
    connect(m_textLabels, &QAction::triggered, this, &MainWindow::textLabels1Click);
    m_dock = make("Dock1", "&Dock");
    m_dock->setVisible(false);
    m_hide = make("Hide1", "&Hide");
    connect(m_hide, &QAction::triggered, this, &MainWindow::toolbar2Click);

    m_filesButton = make("FilesButton", "Browse", themed("folder-open", QStyle::SP_DirOpenIcon));
    m_filesButton->setToolTip(QStringLiteral("Browse Catalog"));
    m_searchToolBarButton = make("SearchToolBarButton", "Search",
                                 themed("edit-find", QStyle::SP_FileDialogContentsView));
    m_searchToolBarButton->setToolTip(QStringLiteral("Find File(s)"));
    auto* pages = new QActionGroup(this);
    for (QAction* a : {m_filesButton, m_searchToolBarButton}) {
        a->setCheckable(true);
        pages->addAction(a);
    }
    m_filesButton->setChecked(true);
    connect(m_filesButton, &QAction::triggered, this, &MainWindow::filesButtonClick);
    connect(m_searchToolBarButton, &QAction::triggered, this,
            &MainWindow::searchToolBarButtonClick);
}

void MainWindow::buildMenus()
{
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_fileMenu->setObjectName(QStringLiteral("File1"));
    m_fileMenu->addAction(m_newCatalog);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_newSession);
    m_fileMenu->addAction(m_openSession);
    m_fileMenu->addAction(m_saveSession);
    m_fileMenu->addAction(m_saveSessionAs);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_save);
    m_fileMenu->addAction(m_saveAs);
    m_fileMenu->addAction(m_close);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_export);
    m_fileMenu->addAction(m_print);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_exit);
    connect(m_fileMenu, &QMenu::aboutToShow, this, &MainWindow::updateActions);

    m_actionsMenu = menuBar()->addMenu(QStringLiteral("&Actions"));
    m_actionsMenu->setObjectName(QStringLiteral("Actions1"));
    m_actionsMenu->addAction(m_add);
    m_actionsMenu->addAction(m_removeCatalog);
    m_actionsMenu->addAction(m_removeAll);
    m_actionsMenu->addSeparator();
    m_actionsMenu->addAction(m_search1);
    connect(m_actionsMenu, &QMenu::aboutToShow, this, &MainWindow::updateActionsMenu);

    m_viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    m_viewMenu->setObjectName(QStringLiteral("View1"));
    m_viewMenu->addAction(m_toolbar2);
    m_viewMenu->addAction(m_textLabels1);
    m_viewMenu->addAction(m_hideTabs1);
    m_viewMenu->addSeparator();
    for (QAction* a : m_viewStyles)
        m_viewMenu->addAction(a);
    m_viewMenu->addSeparator();
    QMenu* arrange = m_viewMenu->addMenu(QStringLiteral("Arrange &Icons"));
    arrange->setObjectName(QStringLiteral("ArrangeIcons1"));
    arrange->addAction(m_byName);
    arrange->addAction(m_bySize);
    arrange->addAction(m_byDate);
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(m_fullCatalogPath);
    connect(m_viewMenu, &QMenu::aboutToShow, this, &MainWindow::updateViewMenu);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->addAction(m_help);
    help->addAction(m_about);

    m_catsPopup = new QMenu(this);
    m_catsPopup->setObjectName(QStringLiteral("CatsListPopup"));
    m_catsPopup->addAction(m_popupRename);
    m_catsPopup->addSeparator()->setVisible(false);
    m_catsPopup->addAction(m_popupRemove);

    m_treePopup = new QMenu(this);
    m_treePopup->setObjectName(QStringLiteral("FileTreePopupMenu"));
    m_treePopup->addAction(m_expandAll);
    m_treePopup->addAction(m_collapseAll);

    m_iconPopup = new QMenu(this);
    m_iconPopup->setObjectName(QStringLiteral("IconPopup"));
    for (QAction* a : m_popupStyles)
        m_iconPopup->addAction(a);

    m_toolBarPopup = new QMenu(this);
    m_toolBarPopup->setObjectName(QStringLiteral("MenuPopup"));
    m_toolBarPopup->addAction(m_textLabels);
    m_toolBarPopup->addAction(m_dock);
    m_toolBarPopup->addAction(m_hide);
    connect(m_toolBarPopup, &QMenu::aboutToShow, this, [this] {
        m_textLabels->setChecked(m_toolBar->toolButtonStyle() != Qt::ToolButtonIconOnly);
    });

}

void MainWindow::buildToolBar()
{
    m_toolBar = addToolBar(QStringLiteral("ToolBar1"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(22, 22));
    m_toolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_toolBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_toolBarPopup->popup(m_toolBar->mapToGlobal(pos)); });

    m_toolBar->addAction(m_newSession);
    m_toolBar->addAction(m_openSession);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_newCatalogButton);
    m_toolBar->addAction(m_add);
    m_toolBar->addAction(m_save);
    m_toolBar->addAction(m_close);
    m_toolBar->addAction(m_removeCatalog);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_print);
    m_toolBar->addSeparator();

    // "View": a click cycles the styles, the arrow drops the style menu.
    m_viewButton = new QToolButton(m_toolBar);
    m_viewButton->setObjectName(QStringLiteral("ViewButton"));
    m_viewButton->setText(QStringLiteral("View"));
    m_viewButton->setToolTip(QStringLiteral("Views"));
    m_viewButton->setIcon(themed("view-list-details", QStyle::SP_FileDialogListView));
    m_viewButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_viewButton->setMenu(m_iconPopup);
    m_viewButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(m_toolBar, &QToolBar::toolButtonStyleChanged, m_viewButton,
            &QToolButton::setToolButtonStyle);
    connect(m_viewButton, &QToolButton::clicked, this, &MainWindow::viewButtonClick);
    m_toolBar->addWidget(m_viewButton);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_filesButton);
    m_toolBar->addAction(m_searchToolBarButton);
}

void MainWindow::buildCentre()
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setHandleWidth(3);
    m_splitter->setChildrenCollapsible(false);

    m_catsView = new QTreeView(m_splitter);
    m_catsView->setObjectName(QStringLiteral("CatsView"));
    m_catsView->setToolTip(QStringLiteral("Catalogs"));
    m_catsView->setModel(m_catalogList);
    m_catsView->setRootIsDecorated(false);
    m_catsView->setItemsExpandable(false);
    m_catsView->setUniformRowHeights(true);
    m_catsView->setAllColumnsShowFocus(true);
    m_catsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_catsView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_catsView->setAcceptDrops(true);
    m_catsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_catsView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_catsView->header()->setSectionsClickable(true);
    m_catsView->header()->setSectionsMovable(false);
    m_catsView->header()->setStretchLastSection(false);
    // "Modified" wide enough for a whole date in this font; "Name" takes the rest.
    int dateWidth =
        m_catsView->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + 28;
    m_catsView->setColumnWidth(1, std::max(m_catalogList->defaultColumnWidth(1), dateWidth));
    m_catsView->setColumnWidth(0, m_catalogList->defaultColumnWidth(0));
    connect(m_catsView->header(), &QHeaderView::sectionClicked, m_catalogList,
            &SortableListModel::columnClicked);
    connect(m_catsView, &QAbstractItemView::clicked, this, [this] { catsViewClick(); });
    connect(m_catsView, &QAbstractItemView::doubleClicked, this, [this] { catsViewClick(); });
    connect(m_catsView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        m_popupRemove->setEnabled(selectedRow() >= 0);
        m_catsPopup->popup(m_catsView->viewport()->mapToGlobal(pos));
    });
    m_catsView->installEventFilter(this);
    m_catsView->viewport()->installEventFilter(this);

    m_panelTree = new QWidget(m_splitter);
    m_panelTree->setObjectName(QStringLiteral("PanelTree"));
    auto* treeLayout = new QVBoxLayout(m_panelTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(5);
    m_descriptionEdit = new QLineEdit(m_panelTree);
    m_descriptionEdit->setObjectName(QStringLiteral("Descriptionedit"));
    m_descriptionEdit->setFixedHeight(25);
    // A description may be any length; the box's default limit of 32767
    // characters would cut a long one short on its next save.
    m_descriptionEdit->setMaxLength(std::numeric_limits<int>::max());
    m_descriptionEdit->setPlaceholderText(QStringLiteral("Description"));
    connect(m_descriptionEdit, &QLineEdit::textChanged, this, &MainWindow::descriptioneditChange);
    treeLayout->addWidget(m_descriptionEdit);
    m_fileTree = new QTreeView(m_panelTree);
    m_fileTree->setObjectName(QStringLiteral("FileTree"));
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
    connect(m_fileTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::fileTreeChange);
    treeLayout->addWidget(m_fileTree, 1);

    m_tabs = new QTabWidget(m_splitter);
    m_tabs->setObjectName(QStringLiteral("TabControl1"));
    auto* browsePage = new QWidget;
    browsePage->setObjectName(QStringLiteral("FileListTab"));
    auto* browseLayout = new QVBoxLayout(browsePage);
    browseLayout->setContentsMargins(0, 0, 0, 0);
    m_fileList = new FileListView(browsePage);
    m_fileList->setObjectName(QStringLiteral("FileList"));
    m_fileList->setModel(m_fileModel);
    browseLayout->addWidget(m_fileList);
    m_tabs->addTab(browsePage, themed("folder-open", QStyle::SP_DirOpenIcon),
                   QStringLiteral("Browse"));
    m_searchPage = new SearchPage;
    connect(m_searchPage, &SearchPage::scopeChanged, this, &MainWindow::allfilesCheckClick);
    connect(m_searchPage, &SearchPage::searchRequested, this,
            [this] { notAvailableYet(QStringLiteral("Searching")); });
    connect(m_searchPage, &SearchPage::gotoRequested, this,
            [this] { notAvailableYet(QStringLiteral("Going to a search result")); });
    m_tabs->addTab(m_searchPage, themed("edit-find", QStyle::SP_FileDialogContentsView),
                   QStringLiteral("Search"));
    m_tabs->tabBar()->hide();
    m_tabs->setCurrentIndex(0);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 0) {
            m_filesButton->setChecked(true);
        } else {
            m_searchToolBarButton->setChecked(true);
            m_searchPage->nameCombo()->setFocus();
        }
    });

    m_splitter->addWidget(m_catsView);
    m_splitter->addWidget(m_panelTree);
    m_splitter->addWidget(m_tabs);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);
    int catsWidth = std::max(185, m_catsView->columnWidth(1) + 125);
    m_splitter->setSizes({catsWidth, 197, 898 - catsWidth - 197 - 6});
    setCentralWidget(m_splitter);
}

QMenu* MainWindow::createPopupMenu()
{
    // The tool bar has its own pop-up; no generic dock menu anywhere else.
    return nullptr;
}

// ------------------------------------------------------------ availability

void MainWindow::updateActions()
{
    m_save->setEnabled(m_saveButton);
    m_saveAs->setEnabled(m_saveButton);
    m_close->setEnabled(m_closeButton);
    m_export->setEnabled(m_closeButton);
    m_removeCatalog->setEnabled(m_closeButton);
    m_print->setEnabled(m_printButton);
    m_newCatalogButton->setEnabled(false);
    m_saveSession->setEnabled(!(m_sessionFileName.isEmpty() && m_catalogList->rowCount() == 0));
    m_removeAll->setEnabled(m_catalogList->rowCount() > 0);
    m_popupRemove->setEnabled(selectedRow() >= 0);
}

void MainWindow::updateActionsMenu()
{
    updateActions();
    if (browsePageInFront()) {
        m_search1->setText(QStringLiteral("&Search"));
        m_search1->setIcon(themed("edit-find", QStyle::SP_FileDialogContentsView));
    } else {
        m_search1->setText(QStringLiteral("&Browse"));
        m_search1->setIcon(themed("folder-open", QStyle::SP_DirOpenIcon));
    }
}

void MainWindow::updateViewMenu()
{
    for (std::size_t i = 0; i < 4; ++i)
        m_viewStyles[i]->setChecked(m_popupStyles[i]->isChecked());
    m_textLabels1->setChecked(m_toolBar->toolButtonStyle() != Qt::ToolButtonIconOnly);
    m_toolbar2->setChecked(!m_toolBar->isHidden());
    for (QAction* a : {m_byName, m_bySize, m_byDate})
        a->setIcon(QIcon());
    const SortMode mode = m_fileModel->sortMode();
    const SortKey key = sortKeyOf(mode);
    QAction* arranged = key == SortKey::Name       ? m_byName
                        : key == SortKey::Size     ? m_bySize
                        : key == SortKey::Modified ? m_byDate
                                                   : nullptr;
    if (arranged)
        arranged->setIcon(isDescending(mode) ? StoreImages::sortDescending()
                                             : StoreImages::sortAscending());
    m_fullCatalogPath->setIcon(showsFullPaths() ? StoreImages::sortDescending()
                                                : StoreImages::sortAscending());
}

void MainWindow::setControlsActive(bool active)
{
    for (QWidget* w : {static_cast<QWidget*>(m_fileTree), static_cast<QWidget*>(m_descriptionEdit),
                       static_cast<QWidget*>(m_fileList->detailsView()),
                       static_cast<QWidget*>(m_fileList->iconView())})
        setGreyed(w, !active);
}

void MainWindow::catalogControlsOn()
{
    setControlsActive(true);
    m_closeButton = true;
    m_printButton = true;
    updateActions();
}

void MainWindow::catalogControlsOff()
{
    setControlsActive(false);
    m_saveButton = false;
    m_closeButton = false;
    m_printButton = false;
    updateActions();
}

// ------------------------------------------------------------- the catalogue

int MainWindow::currentCatalogIndex() const { return m_catalogList->loadedRow(); }

bool MainWindow::showsFullPaths() const { return m_catalogList->showFullPaths(); }

int MainWindow::fileListStyle() const { return m_fileList->viewStyle(); }

void MainWindow::clearCatalog()
{
    m_fileModel->clear();
    m_treeModel->setCatalog(nullptr);
    m_catalog.clear();
    m_descriptionEdit->clear();
    m_catalogSaved = true;
}

bool MainWindow::checkCatalogList()
{
    for (int row = 0; row < m_catalogList->rowCount(); ++row) {
        if (m_catalogList->pathAt(row).empty()) {
            Dialogs::error(this,
                           QStringLiteral("Internal Error\nPlease restart Orvane DI Duruzidor"));
            return false;
        }
    }
    return true;
}

std::string MainWindow::pathAt(int row) const { return m_catalogList->pathAt(row); }

QString MainWindow::displayPath(const std::string& path) const { return fromPath(path); }

std::string MainWindow::descriptionBytes() const
{
    QString text = m_descriptionEdit->text();
    if (text == decodeText(m_catalog.description))
        return m_catalog.description;
    return encodeText(text);
}

bool MainWindow::askSave(const std::string& path)
{
    return Dialogs::askYesNo(this, QStringLiteral("Save File:\n") + displayPath(path));
}

void MainWindow::showIoError(const IoResult& result)
{
    Dialogs::error(this, fromBytes(result.message));
}

void MainWindow::notAvailableYet(const QString& what)
{
    statusBar()->showMessage(what + QStringLiteral(" is not available in this version yet."), 5000);
}

bool MainWindow::writeFullCatalogTo(const std::string& path)
{
    m_catalog.description = descriptionBytes();
    IoResult result;
    m_busy = true;
    {
        ProgressReporter reporter(m_progress, this, QStringLiteral("Saving"));
        result = writeFullCatalog(path, m_catalog, &reporter);
    }
    m_busy = false;
    if (result.failed()) {
        showIoError(result);
        return false;
    }
    return true;
}

void MainWindow::addCatalogFiles(const QStringList& paths)
{
    LocaleSeparators separators = LocaleSeparators::fromSystem();
    for (const QString& chosen : paths) {
        std::string path = toPath(chosen);
        if (m_catalogList->rowOfPath(path) < 0)
            m_catalogList->addEntry(path, catalogFileDate(path, separators));
        m_sessionSaved = false;
    }
    allfilesCheckClick();
    updateActions();
}

void MainWindow::openFiles(const FilesToOpen& files)
{
    for (const QString& path : files.missing)
        Dialogs::error(this, QStringLiteral("Cannot open file %1").arg(path));
    if (!files.session.isEmpty())
        notAvailableYet(QStringLiteral("Opening a session"));
    if (files.catalogs.isEmpty())
        return;
    addCatalogFiles(files.catalogs);
    selectRow(m_catalogList->rowOfPath(toPath(files.catalogs.first())));
    catsViewClick();
}

int MainWindow::selectedRow() const
{
    const QModelIndexList rows = m_catsView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void MainWindow::selectRow(int row)
{
    QModelIndex index = m_catalogList->index(row, 0);
    m_catsView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    m_catsView->scrollTo(index);
}

void MainWindow::clearSelection() { m_catsView->selectionModel()->clear(); }

void MainWindow::descriptioneditChange()
{
    m_catalogSaved = false;
    m_saveButton = true;
    updateActions();
}

void MainWindow::fileTreeChange()
{
    if (!m_closeButton)
        return;
    std::uint32_t folder = m_treeModel->folderAt(m_fileTree->selectionModel()->currentIndex());
    if (folder == kNoFolder)
        return;
    m_fileModel->setFolder(&m_catalog, folder);
    if (!m_searchPage->searchesAllCatalogs())
        m_searchPage->setSearchFolder(decodeText(m_catalog.folderPath(folder)));
}

void MainWindow::showLoadedTree()
{
    m_treeModel->setCatalog(&m_catalog);
    if (m_catalog.roots().empty())
        return;
    QModelIndex first = m_treeModel->indexOf(m_catalog.roots().front());
    m_fileTree->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
    m_fileTree->expand(first);
}

void MainWindow::loadEntry(int row)
{
    std::string path = pathAt(row);
    IoResult result;
    m_busy = true;
    {
        ProgressReporter reporter(m_progress, this, QStringLiteral("Loading"));
        result = loadCatalog(path, m_catalog, &reporter);
    }
    m_busy = false;
    if (result.failed()) {
        // Nothing was read: the entry stays current with an empty tree.
        m_catalog.clear();
        m_saveButton = false;
        updateActions();
        showIoError(result);
        return;
    }
    m_descriptionEdit->setText(decodeText(m_catalog.description));
    showLoadedTree();
    m_catalogSaved = true;
    m_saveButton = false;
    updateActions();
    if (result.status == IoResult::Status::Damaged)
        Dialogs::warning(this, fromBytes(result.message) +
                                   QStringLiteral("\nWhat could be read is shown."));
}

void MainWindow::catsViewClick()
{
    // A click queued before a load or save started must wait for its end.
    if (m_busy)
        return;
    int selected = selectedRow();
    if (m_wizardVisible) {
        if (selected >= 0)
            m_catalogList->setLoadedRow(selected);
        return;
    }
    allfilesCheckClick();
    int current = currentCatalogIndex();
    if (selected < 0 && current < 0)
        return;
    if (selected >= 0 && selected == current)
        return;
    if (selected < 0) {
        // Clicking empty list space keeps the loaded catalogue selected.
        selectRow(current);
        return;
    }
    if (!m_catalogSaved && current >= 0) {
        if (!checkCatalogList())
            return;
        if (askSave(pathAt(current)) && !writeFullCatalogTo(pathAt(current))) {
            // The edit is not lost: the previous catalogue stays loaded.
            selectRow(current);
            return;
        }
    }
    m_catalogList->setLoadedRow(selected);
    clearCatalog();
    catalogControlsOn();
    loadEntry(selected);
    updateActions();
}

// ---------------------------------------------------------------- commands

void MainWindow::readDrive1Click()
{
    int current = currentCatalogIndex();
    if (current >= 0 && !m_catalogSaved) {
        if (!checkCatalogList())
            return;
        if (askSave(pathAt(current))) {
            save1Click();
            if (!m_catalogSaved)
                return;
        }
    }
    clearCatalog();
    catalogControlsOff();
    clearSelection();
    m_catalogList->setLoadedRow(-1);
    runNewCatalogWizard(*this);
    activateWindow();
}

Catalog& MainWindow::catalogForScan()
{
    m_fileModel->clear();
    m_treeModel->setCatalog(nullptr);
    return m_catalog;
}

void MainWindow::showScannedCatalog(const QString& description)
{
    catalogControlsOn();
    m_descriptionEdit->setText(description);
    m_catalog.sortTree();
    showLoadedTree();
}

bool MainWindow::finishNewCatalog(const QString& chosenPath)
{
    if (!checkCatalogList())
        return false;
    std::string path = toPath(chosenPath);
    for (int row = m_catalogList->rowOfPath(path); row >= 0; row = m_catalogList->rowOfPath(path))
        m_catalogList->removeEntry(row);
    int row = m_catalogList->addEntry(path, std::string());
    selectRow(row);
    m_catalogList->setLoadedRow(row);
    if (!writeFullCatalogTo(path))
        return false;
    m_catalogList->setModifiedText(m_catalogList->loadedRow(),
                                   catalogFileDate(path, LocaleSeparators::fromSystem()));
    m_catalogSaved = true;
    m_sessionSaved = false;
    allfilesCheckClick();
    updateActions();
    return true;
}

void MainWindow::addClick()
{
    QStringList files = Dialogs::openFileNames(this, QStringLiteral("Open CD Catalog(s)"),
                                               m_lastFolder, kCatalogFilter, kCatalogSuffix);
    if (files.isEmpty())
        return;
    m_lastFolder = folderOf(files.first());
    addCatalogFiles(files);
}

void MainWindow::save1Click()
{
    int current = currentCatalogIndex();
    if (m_catalogSaved || current < 0 || !checkCatalogList())
        return;
    std::string description = descriptionBytes();
    IoResult result = saveDescription(pathAt(current), description);
    if (result.failed()) {
        // Still unsaved, so the edit can be saved again or elsewhere.
        showIoError(result);
        return;
    }
    m_catalog.description = description;
    m_catalogSaved = true;
    m_saveButton = false;
    updateActions();
}

void MainWindow::saveAs1Click()
{
    int current = currentCatalogIndex();
    if (current < 0 || !checkCatalogList())
        return;
    QString chosen =
        Dialogs::saveFileName(this, QStringLiteral("Select New Filename"),
                              displayPath(pathAt(current)), kCatalogFilter, kCatalogSuffix);
    if (chosen.isEmpty())
        return;
    // The new file replaces any old one only once it is complete, so the old
    // file is not deleted first: a failed write must not lose it.
    repaint();
    std::string path = toPath(chosen);
    if (!writeFullCatalogTo(path))
        return;
    current = currentCatalogIndex();
    m_catalogList->setModifiedText(current, "00/00/00 00:00:00");
    m_catalogList->setPath(current, path);
    m_catalogSaved = true;
    updateActions();
}

bool MainWindow::close1Click()
{
    int current = currentCatalogIndex();
    if (current >= 0 && !m_catalogSaved) {
        if (!checkCatalogList())
            return false;
        if (askSave(pathAt(current))) {
            std::string description = descriptionBytes();
            IoResult result = saveDescription(pathAt(current), description);
            if (result.failed()) {
                // Closing now would throw the edit away: keep it loaded.
                showIoError(result);
                return false;
            }
        }
    }
    clearCatalog();
    catalogControlsOff();
    clearSelection();
    m_catalogList->setLoadedRow(-1);
    allfilesCheckClick();
    updateActions();
    return true;
}

void MainWindow::removeCatalog1Click()
{
    int row = selectedRow();
    if (row < 0)
        return;
    std::string path = pathAt(row);
    if (!close1Click())
        return;
    if (!checkCatalogList())
        return;
    m_catalogList->removeEntry(row);
    clearSelection();
    allfilesCheckClick();
    m_sessionSaved = false;
    updateActions();
}

void MainWindow::removeAllCatalogs1Click()
{
    removeCatalog1Click();
    // A catalogue still loaded (its close was refused) keeps the list.
    if (currentCatalogIndex() >= 0 && !close1Click())
        return;
    m_catalogList->clear();
    clearSelection();
    m_sessionSaved = false;
    allfilesCheckClick();
    updateActions();
}

void MainWindow::fullCatalogPath1Click()
{
    if (!checkCatalogList())
        return;
    if (showsFullPaths()) {
        m_catalogList->setShowFullPaths(false);
        m_fullCatalogPath->setText(QStringLiteral("&Full Catalog Path"));
    } else {
        m_catalogList->setShowFullPaths(true);
        m_fullCatalogPath->setText(QStringLiteral("&Catalog Filenames"));
    }
}

void MainWindow::exit1Click()
{
    if (m_saveButton) {
        save1Click();
        if (!m_catalogSaved)
            return;
    }
    if (!close1Click())
        return;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_busy) {
        event->ignore();
        return;
    }
    int current = currentCatalogIndex();
    if (current >= 0 && !m_catalogSaved && checkCatalogList() && askSave(pathAt(current))) {
        save1Click();
        if (!m_catalogSaved) {
            event->ignore();
            return;
        }
    }
    clearCatalog();
    clearButtonClick();
    // Until sessions exist, the list simply empties as a new session would.
    m_catalogList->clear();
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_catsView && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
        // Delete in the list removes the selected catalogue (and only there,
        // so the key keeps its meaning in the description box).
        removeCatalog1Click();
        return true;
    }
    if (watched == m_catsView && event->type() == QEvent::KeyRelease) {
        catsViewClick();
    } else if (watched == m_catsView->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_catsView->indexAt(mouse->position().toPoint()).isValid())
            QMetaObject::invokeMethod(
                this, [this] { catsViewClick(); }, Qt::QueuedConnection);
    } else if (watched == m_catsView->viewport() &&
               (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        // Catalogue files dropped onto the list are added as Add adds them.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasUrls() && !droppedCatalogs(drag->mimeData()->urls()).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    } else if (watched == m_catsView->viewport() && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList catalogs =
            drop->mimeData()->hasUrls() ? droppedCatalogs(drop->mimeData()->urls()) : QStringList();
        if (catalogs.isEmpty())
            return true;
        drop->acceptProposedAction();
        addCatalogFiles(catalogs);
        return true;
    } else if (watched == m_catsView->viewport() && event->type() == QEvent::Resize) {
        int modified = m_catsView->columnWidth(1);
        m_catsView->setColumnWidth(0, std::max(20, m_catsView->viewport()->width() - modified));
    }
    return QMainWindow::eventFilter(watched, event);
}

// ------------------------------------------------------------------- views

void MainWindow::large1Click(int tag)
{
    m_fileList->setViewStyle(tag);
    for (std::size_t i = 0; i < 4; ++i) {
        m_popupStyles[i]->setChecked(static_cast<int>(i) == tag);
        m_viewStyles[i]->setChecked(static_cast<int>(i) == tag);
    }
    m_fileModel->sortByMode(m_fileModel->sortMode());
}

void MainWindow::viewButtonClick() { large1Click((m_fileList->viewStyle() + 1) % 4); }

void MainWindow::toolbar2Click()
{
    m_toolBar->setHidden(!m_toolBar->isHidden());
    m_toolbar2->setChecked(!m_toolBar->isHidden());
}

void MainWindow::textLabels1Click()
{
    bool captions = m_toolBar->toolButtonStyle() != Qt::ToolButtonIconOnly;
    m_toolBar->setToolButtonStyle(captions ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    m_textLabels->setChecked(!captions);
    m_textLabels1->setChecked(!captions);
}

bool MainWindow::browsePageInFront() const { return m_tabs->currentIndex() == 0; }

void MainWindow::setPage(bool browse) { m_tabs->setCurrentIndex(browse ? 0 : 1); }

void MainWindow::filesButtonClick() { setPage(true); }

void MainWindow::searchToolBarButtonClick() { setPage(false); }

void MainWindow::search1Click() { setPage(!browsePageInFront()); }

void MainWindow::hideTabs1Click()
{
    bool show = !m_hideTabs1->isChecked();
    int front = m_tabs->currentIndex();
    m_tabs->tabBar()->setVisible(show);
    m_tabs->setCurrentIndex(front);
    m_hideTabs1->setChecked(show);
}

void MainWindow::allfilesCheckClick()
{
    m_searchPage->updateControls(m_catalogList->rowCount() > 0, selectedRow() >= 0);
}

void MainWindow::clearButtonClick() { m_searchPage->clearResults(); }

} // namespace ocat
