// The main window's catalogue commands: each asks what only a window can
// ask (a file name), then hands the work to the workspace.
#include "MainWindow.h"

#include "FileListModel.h"
#include "FolderTreeModel.h"
#include "OpenFiles.h"

#include "drives/DriveList.h"
#include "covers/ui/CoverPrintWindow.h"
#include "drives/ui/NewCatalogWizard.h"
#include "search/ui/SearchPage.h"
#include "settings/ui/SessionCommands.h"
#include "widgets/Dialogs.h"
#include "workspace/CatalogListModel.h"
#include "workspace/Workspace.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTreeView>

#include <algorithm>

namespace ocat {

namespace {

QString catalogFilter() { return MainWindow::tr("CD Catalog (*.cdc)"); }
const QString kCatalogSuffix = QStringLiteral("cdc");

// The folder of a chosen file, without a trailing separator unless it is the root.
QString folderOf(const QString& file)
{
    QString dir = QFileInfo(file).absolutePath();
    if (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

} // namespace

void MainWindow::notAvailableYet(const QString& what)
{
    statusBar()->showMessage(tr("%1 is not available in this version yet.").arg(what), 5000);
}

void MainWindow::activateSelectedEntry()
{
    // A click queued before a load or save started must wait for its end.
    if (m_workspace->isBusy())
        return;
    int selected = selectedRow();
    updateSearchControls();
    int current = m_workspace->loadedRow();
    if (selected < 0 && current < 0)
        return;
    if (selected >= 0 && selected == current)
        return;
    if (selected < 0) {
        // Clicking empty list space keeps the loaded catalogue selected.
        selectRow(current);
        return;
    }
    // A refused switch (its save failed) leaves the previous entry selected.
    if (!m_workspace->loadEntry(selected) && m_workspace->loadedRow() != selected &&
        m_workspace->loadedRow() >= 0)
        selectRow(m_workspace->loadedRow());
}

void MainWindow::printCovers()
{
    // One window for the whole run: its titles, fonts, colours and zooms
    // carry over from one opening to the next.
    if (!m_coverPrint) {
        m_coverPrint = new CoverPrintWindow(this);
        m_coverPrint->attachWorkspace(*m_workspace);
    }
    m_coverPrint->exec();
}

void MainWindow::newCatalog()
{
    if (!m_workspace->closeCatalog())
        return;
    if (!m_wizard) {
        // Made on first use and kept, so each run starts over in one object.
        m_system = std::make_unique<LinuxSystemView>();
        m_wizard = new NewCatalogWizard(*m_system, this);
        connect(m_wizard, &NewCatalogWizard::scanAboutToStart, this, &MainWindow::releaseViews);
        connect(m_wizard, &NewCatalogWizard::catalogScanned, this,
                [this](const QString& description) { showScanPreview(*m_wizard, description); });
        connect(m_wizard, &NewCatalogWizard::catalogDiscarded, this, [this] {
            releaseViews();
            m_workspace->closeCatalog();
        });
    }
    m_wizard->setStartFolder(m_lastNewCatalogFolder);
    int result = m_wizard->exec();
    m_lastNewCatalogFolder = m_wizard->startFolder();
    if (result == QDialog::Accepted) {
        // The views show the wizard's tree, which is about to move.
        releaseViews();
        repaint();
        m_workspace->takeOverScan(m_wizard->takeCatalog(), m_wizard->description(),
                                  m_wizard->fileName());
    }
    activateWindow();
}

void MainWindow::showScanPreview(const NewCatalogWizard& wizard, const QString& description)
{
    // The new tree is shown behind the wizard before it is kept; its
    // description counts as an edit.
    setCatalogControls(true);
    m_descriptionEdit->setText(description);
    m_descriptionEdit->setCursorPosition(0);
    showTree(wizard.catalog());
}

void MainWindow::addCatalogs()
{
    QStringList files = Dialogs::openFileNames(this, tr("Open CD Catalog(s)"), m_lastFolder,
                                               catalogFilter(), kCatalogSuffix);
    if (files.isEmpty())
        return;
    m_lastFolder = folderOf(files.first());
    m_workspace->addFiles(files);
}

void MainWindow::save() { m_workspace->save(); }

void MainWindow::saveAs()
{
    int current = m_workspace->loadedRow();
    if (current < 0 || !m_workspace->checkCatalogList())
        return;
    QString chosen =
        Dialogs::saveFileName(this, tr("Select New Filename"), m_workspace->catalogPath(current),
                              catalogFilter(), kCatalogSuffix);
    if (chosen.isEmpty())
        return;
    repaint();
    m_workspace->saveAs(chosen);
}

bool MainWindow::closeCatalog() { return m_workspace->closeCatalog(); }

void MainWindow::removeCatalog()
{
    if (m_workspace->removeCatalog(selectedRow()))
        clearSelection();
}

void MainWindow::removeAllCatalogs()
{
    if (m_workspace->removeAllCatalogs())
        clearSelection();
}

void MainWindow::toggleFullPaths()
{
    if (!m_workspace->checkCatalogList())
        return;
    CatalogListModel* list = m_workspace->catalogList();
    bool full = !list->showFullPaths();
    list->setShowFullPaths(full);
    m_actions.fullCatalogPath->setText(full ? tr("&Catalog Filenames") : tr("&Full Catalog Path"));
}

void MainWindow::exitProgram()
{
    // Exit saves an edit without asking; only closing the window asks.
    if (m_workspace->isSaveAvailable() && !m_workspace->save())
        return;
    if (!m_workspace->closeCatalog())
        return;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_workspace->isBusy()) {
        event->ignore();
        return;
    }
    // Settings are kept even when a question below keeps the window open.
    if (m_settingsStore)
        m_settingsStore->save(*this);
    if (m_workspace->loadedRow() >= 0 && !m_workspace->isCatalogSaved() &&
        m_workspace->checkCatalogList() &&
        Dialogs::askYesNo(this, tr("Save File:\n%1").arg(m_workspace->loadedPath())) &&
        !m_workspace->save()) {
        event->ignore();
        return;
    }
    releaseViews();
    m_searchPage->clearResults();
    // The edit was offered for saving above; a No drops it.
    m_workspace->setCatalogSaved(true);
    // Cancel in the session question keeps the window open.
    if (!m_sessions->newSession(m_lastFolder)) {
        event->ignore();
        return;
    }
    event->accept();
}

void MainWindow::openFiles(const FilesToOpen& files)
{
    for (const QString& path : files.missing)
        Dialogs::error(this, tr("Cannot open file %1").arg(path));
    if (!files.session.isEmpty() && m_sessions->openSessionFile(files.session))
        m_lastFolder = QFileInfo(files.session).absolutePath();
    if (files.catalogs.isEmpty())
        return;
    m_workspace->addFiles(files.catalogs);
    // The first one given, also when it was listed already (or listed by
    // another path to the same file, which addFiles skips).
    const QString first = files.catalogs.first();
    const QStringList listed = m_workspace->catalogPaths();
    int row = static_cast<int>(listed.indexOf(first));
    for (int r = 0; row < 0 && r < listed.size(); ++r)
        if (QFileInfo(listed[r]) == QFileInfo(first))
            row = r;
    if (row < 0)
        return;
    selectRow(row);
    activateSelectedEntry();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_catsView && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
        // Delete in the list removes the selected catalogue (and only there,
        // so the key keeps its meaning in the description box).
        removeCatalog();
        return true;
    }
    if (watched == m_catsView && event->type() == QEvent::KeyRelease) {
        activateSelectedEntry();
    } else if (watched == m_catsView->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_catsView->indexAt(mouse->position().toPoint()).isValid())
            QMetaObject::invokeMethod(
                this, [this] { activateSelectedEntry(); }, Qt::QueuedConnection);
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
        m_workspace->addFiles(catalogs);
        return true;
    } else if (watched == m_catsView->viewport() && event->type() == QEvent::Resize) {
        int modified = m_catsView->columnWidth(1);
        m_catsView->setColumnWidth(0, std::max(20, m_catsView->viewport()->width() - modified));
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace ocat
