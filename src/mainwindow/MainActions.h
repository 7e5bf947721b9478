#pragma once

#include <QIcon>
#include <QStyle>

#include <array>

class QAction;
class QObject;

namespace ocat {

// Every command of the main window's menus, tool bar and pop-ups, made with
// its caption, icon, shortcut and objectName; the main window connects them
// and decides their availability.
struct MainActions {
    QAction* newCatalog = nullptr;       // File "New Catalog..."
    QAction* newCatalogButton = nullptr; // tool button "New" (never available)
    QAction* newSession = nullptr;
    QAction* openSession = nullptr;
    QAction* saveSession = nullptr;
    QAction* saveSessionAs = nullptr;
    QAction* save = nullptr;
    QAction* saveAs = nullptr;
    QAction* close = nullptr;
    QAction* exportListing = nullptr;
    QAction* print = nullptr;
    QAction* exit = nullptr;
    QAction* add = nullptr;
    QAction* removeCatalog = nullptr;
    QAction* removeAll = nullptr;
    QAction* searchOrBrowse = nullptr; // Actions "Search" / "Browse", by the page in front
    QAction* toolBar = nullptr;
    QAction* textLabels = nullptr; // View menu
    QAction* showTabs = nullptr;
    std::array<QAction*, 4> menuStyles{};  // View menu, in FileListView::Style order
    std::array<QAction*, 4> popupStyles{}; // the View button's menu, same order
    QAction* byName = nullptr;
    QAction* bySize = nullptr;
    QAction* byDate = nullptr;
    QAction* fullCatalogPath = nullptr;
    QAction* help = nullptr;
    QAction* about = nullptr;
    QAction* popupRename = nullptr;
    QAction* popupRemove = nullptr;
    QAction* expandAll = nullptr;
    QAction* collapseAll = nullptr;
    QAction* toolBarTextLabels = nullptr; // tool bar pop-up
    QAction* dock = nullptr;
    QAction* hideToolBar = nullptr;
    QAction* browsePage = nullptr; // tool buttons choosing the page
    QAction* searchPage = nullptr;

    static MainActions create(QObject* owner);
};

// A picture from the desktop's icon theme, or the style's own.
QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback);

} // namespace ocat
