/*
 * Builds every QAction of the main window in one pass and hands them back in a MainActions value,
 * and supplies the icon lookup the main window also uses. create makes each action a child of the
 * given owner and sets only its captions, icons, tool tips, shortcuts, check marks and starting
 * visibility. It connects no signals. The main window connects the actions afterwards and keeps
 * their enabled states current.
 */
#include "MainActions.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>

namespace ocat {

// Commands use the theme's one-colour (symbolic) pictures: Adwaita draws most
// actions only that way, and mixing them with full-colour ones and Qt's own
// fallbacks made the tool bar look patched together.
QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback)
{
    // Lookup order, for "edit-find": the theme's "edit-find-symbolic", then plain "edit-find",
    // then the style's standard pixmap. A theme that lacks both names still yields the style's own
    // picture.
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name) + QStringLiteral("-symbolic"));
    if (icon.isNull())
        icon = QIcon::fromTheme(QString::fromLatin1(name));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(fallback);
    return icon;
}

namespace {

// Strings here are translated under the context named ocat::MainWindow rather than a context of
// their own.
QString tr(const char* text) { return QCoreApplication::translate("ocat::MainWindow", text); }

} // namespace

MainActions MainActions::create(QObject* owner)
{
    // Each action is a child of owner, so owner deletes it. Its objectName is set from a Latin-1
    // literal.
    auto make = [owner](const char* name, const QString& text, const QIcon& icon = {}) {
        auto* a = new QAction(icon, text, owner);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    const QIcon optical = themedIcon("media-optical", QStyle::SP_DriveCDIcon);
    const QIcon find = themedIcon("edit-find", QStyle::SP_FileDialogContentsView);
    const QIcon folderOpen = themedIcon("folder-open", QStyle::SP_DirOpenIcon);
    const QIcon remove = themedIcon("list-remove", QStyle::SP_TrashIcon);

    MainActions m;
    m.newCatalog = make("ReadDrive1", tr("&New Catalog..."), optical);
    m.newCatalogButton = make("NewCatalogButton", tr("New"), optical);
    m.newCatalogButton->setToolTip(tr("New Catalog"));
    // The tool button "New" starts disabled, and the main window's updateActions disables it again
    // on every refresh.
    m.newCatalogButton->setEnabled(false);

    m.newSession =
        make("NewSession1", tr("&New Session"), themedIcon("document-new", QStyle::SP_FileIcon));
    m.newSession->setIconText(tr("New"));
    m.newSession->setToolTip(tr("New Session"));
    m.openSession = make("OpenSession1", tr("Open S&ession..."),
                         themedIcon("document-open", QStyle::SP_DialogOpenButton));
    m.openSession->setIconText(tr("Open"));
    m.openSession->setToolTip(tr("Open Session"));
    m.saveSession = make("SaveSession1", tr("Save Sess&ion..."));
    m.saveSessionAs = make("SaveSessionAs1", tr("Save Sessi&on As..."));

    m.save = make("Save1", tr("&Save"), themedIcon("document-save", QStyle::SP_DialogSaveButton));
    m.save->setIconText(tr("Save"));
    m.save->setToolTip(tr("Save Catalog"));
    m.save->setShortcut(QKeySequence::Save);
    m.saveAs = make("SaveAs1", tr("Save &As..."),
                    themedIcon("document-save-as", QStyle::SP_DialogSaveButton));
    m.close =
        make("Close1", tr("&Close"), themedIcon("window-close", QStyle::SP_DialogCloseButton));
    m.close->setIconText(tr("Close"));
    m.close->setToolTip(tr("Close Catalog"));
    m.exportListing = make("Export1", tr("E&xport..."));
    m.print = make("Print1", tr("&Print..."),
                   themedIcon("document-print", QStyle::SP_FileDialogDetailedView));
    m.print->setIconText(tr("Print"));
    m.print->setToolTip(tr("Print CD Covers"));
    m.exit =
        make("Exit1", tr("&Exit"), themedIcon("application-exit", QStyle::SP_DialogCloseButton));
    m.exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    m.add = make("Add1", tr("&Add Catalog(s)..."),
                 themedIcon("list-add", QStyle::SP_FileDialogNewFolder));
    m.add->setIconText(tr("Add"));
    m.add->setToolTip(tr("Add Catalog"));
    m.add->setShortcut(QKeySequence::Open);
    m.removeCatalog = make("RemoveCatalog1", tr("Remove &Catalog"), remove);
    m.removeCatalog->setIconText(tr("Remove"));
    m.removeCatalog->setToolTip(tr("Remove Catalog"));
    m.removeAll = make("RemoveAllCatalogs1", tr("Remove &All Catalogs"));
    m.searchOrBrowse = make("Search1", tr("&Search"), find);

    m.toolBar = make("Toolbar2", tr("Tool&bar"));
    m.toolBar->setCheckable(true);
    m.toolBar->setChecked(true);
    m.textLabels = make("TextLabels1", tr("T&ext Labels"));
    m.textLabels->setCheckable(true);
    // Hidden at start, as are toolBarTextLabels, popupRename and dock below. The main window sets
    // this check mark from the tool bar's button style each time the View menu opens.
    m.textLabels->setVisible(false);
    m.showTabs = make("HideTabs1", tr("Show &Tabs"));
    m.showTabs->setCheckable(true);

    const QString menuStyles[4] = {tr("&Large Icons"), tr("&Small Icons"), tr("&List"),
                                   tr("&Details")};
    const QString popupStyles[4] = {tr("&Large"), tr("&Small"), tr("&List"), tr("&Details")};
    const char* menuNames[4] = {"LargeIcons1", "SmallIcons1", "List2", "Details2"};
    const char* popupNames[4] = {"Large1", "Small1", "List1", "Details1"};
    // The menu copy and the pop-up copy of each style carry the style's index (0-3) as data, in
    // FileListView::Style order. They are not put in a group, so the main window keeps the check
    // marks of both copies in step.
    for (std::size_t i = 0; i < 4; ++i) {
        m.menuStyles[i] = make(menuNames[i], menuStyles[i]);
        m.popupStyles[i] = make(popupNames[i], popupStyles[i]);
        for (QAction* a : {m.menuStyles[i], m.popupStyles[i]}) {
            a->setCheckable(true);
            a->setData(static_cast<int>(i));
        }
    }
    // Both copies start on index 3, the details style.
    m.menuStyles[3]->setChecked(true);
    m.popupStyles[3]->setChecked(true);

    m.byName = make("byName1", tr("by &Name"));
    m.bySize = make("bySize1", tr("by &Size"));
    m.byDate = make("byDate1", tr("by &Date"));
    m.fullCatalogPath = make("FullCatalogPath1", tr("&Full Catalog Path"));

    m.help = make("Help2", tr("&Help"), themedIcon("help-contents", QStyle::SP_DialogHelpButton));
    m.help->setShortcut(QKeySequence::HelpContents);
    m.about =
        make("About1", tr("&About..."), themedIcon("help-about", QStyle::SP_MessageBoxInformation));

    m.popupRename = make("Rename1", tr("&Rename"));
    m.popupRename->setVisible(false);
    m.popupRemove = make("Remove1", tr("R&emove"), remove);
    m.expandAll = make("ExpandAll1", tr("&Expand All"));
    m.collapseAll = make("CollapseAll1", tr("&Collapse All"));

    m.toolBarTextLabels = make("TextLabels2", tr("&Text Labels"));
    m.toolBarTextLabels->setCheckable(true);
    m.toolBarTextLabels->setVisible(false);
    m.dock = make("Dock1", tr("&Dock"));
    m.dock->setVisible(false);
    m.hideToolBar = make("Hide1", tr("&Hide"));

    m.browsePage = make("FilesButton", tr("Browse"), folderOpen);
    m.browsePage->setToolTip(tr("Browse Catalog"));
    m.searchPage = make("SearchToolBarButton", tr("Search"), find);
    m.searchPage->setToolTip(tr("Find File(s)"));
    // A QActionGroup is exclusive by default, so checking one page button unchecks the other.
    // Browse starts checked, to match the first tab, which is in front at start.
    auto* pages = new QActionGroup(owner);
    for (QAction* a : {m.browsePage, m.searchPage}) {
        a->setCheckable(true);
        pages->addAction(a);
    }
    m.browsePage->setChecked(true);
    return m;
}

} // namespace ocat
