/*
 * Coordinates the catalogue list model, the single loaded Catalog and the saved flags. Loading and
 * full writes go through loadWithProgress() and writeFullTo(), which set m_busy while a progress
 * reporter runs; Save and Close write only the description through saveDescription(). Each change
 * of the loaded catalogue sits between loadedCatalogAboutToChange() and loadedCatalogChanged(),
 * and flag changes end with flagsChanged(). Paths cross between QString and bytes through QFile's
 * file name encoding, while messages from the core are read as UTF-8.
 */
#include "Workspace.h"

#include "CatalogListModel.h"
#include "catalog/TextFormat.h"
#include "search/index/IndexCache.h"
#include "widgets/Dialogs.h"
#include "widgets/ProgressWindow.h"
#include "widgets/TextCodec.h"

#include <QFile>
#include <QWidget>

#include <sys/stat.h>

#include <new>
#include <stdexcept>
#include <utility>

namespace ocat {

namespace {

std::string toPath(const QString& path)
{
    // Uses the file system's name encoding, so the bytes are the ones stat() and the core open;
    // fromPath is the reverse.
    QByteArray bytes = QFile::encodeName(path);
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QString fromPath(const std::string& path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

QString fromBytes(const std::string& text)
{
    // Messages from the core are taken as UTF-8, unlike names, which go through decodeText.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The row of an entry naming the same file as path: the exact text first,
// then the same device and inode (a link or another spelling of the path).
int rowOfSameFile(const CatalogListModel& list, const std::string& path)
{
    int exact = list.rowOfPath(path);
    if (exact >= 0)
        return exact;
    struct stat wanted {};
    // A path that cannot be stat'ed matches only by its exact text; listed entries that cannot be
    // stat'ed are skipped below.
    if (::stat(path.c_str(), &wanted) != 0)
        return -1;
    for (int row = 0; row < list.rowCount(); ++row) {
        struct stat listed {};
        if (::stat(list.pathAt(row).c_str(), &listed) == 0 && sameFile(listed, wanted))
            return row;
    }
    return -1;
}

} // namespace

Workspace::Workspace(QObject* parent)
    : QObject(parent), m_list(new CatalogListModel(this)),
      m_indexRefresher(std::make_unique<NameIndexRefresher>())
{
}

Workspace::~Workspace() = default;

void Workspace::setDialogOwner(QWidget* owner) { m_dialogOwner = owner; }

void Workspace::setProgressWindow(ProgressWindow* window) { m_progress = window; }

int Workspace::catalogCount() const { return m_list->rowCount(); }

QStringList Workspace::catalogPaths() const
{
    QStringList paths;
    paths.reserve(m_list->rowCount());
    for (int row = 0; row < m_list->rowCount(); ++row)
        paths << fromPath(m_list->pathAt(row));
    return paths;
}

QString Workspace::catalogPath(int row) const
{
    if (row < 0 || row >= m_list->rowCount())
        return {};
    return fromPath(m_list->pathAt(row));
}

int Workspace::loadedRow() const { return m_list->loadedRow(); }

QString Workspace::loadedPath() const { return catalogPath(loadedRow()); }

void Workspace::setDescriptionText(const QString& text)
{
    m_descriptionText = text;
    // flagsChanged is sent only when one of the two flags actually changes, not on every
    // keystroke.
    bool changed = m_catalogSaved || !m_saveAvailable;
    m_catalogSaved = false;
    m_saveAvailable = true;
    if (changed)
        emit flagsChanged();
}

void Workspace::setCatalogSaved(bool saved)
{
    if (saved == m_catalogSaved)
        return;
    m_catalogSaved = saved;
    emit flagsChanged();
}

void Workspace::setSaveAvailable(bool available)
{
    if (available == m_saveAvailable)
        return;
    m_saveAvailable = available;
    emit flagsChanged();
}

void Workspace::setSessionSaved(bool saved)
{
    if (saved == m_sessionSaved)
        return;
    m_sessionSaved = saved;
    emit flagsChanged();
}

void Workspace::setSessionFileName(const QString& fileName)
{
    if (fileName == m_sessionFileName)
        return;
    m_sessionFileName = fileName;
    emit flagsChanged();
}

bool Workspace::checkCatalogList()
{
    for (int row = 0; row < m_list->rowCount(); ++row) {
        // Any entry with an empty path makes every operation that calls this refuse to go on.
        if (m_list->pathAt(row).empty()) {
            Dialogs::error(m_dialogOwner, tr("Internal Error\nPlease restart Orvane DI Duruzidor"));
            return false;
        }
    }
    return true;
}

std::string Workspace::descriptionBytes() const
{
    // Unchanged text keeps the bytes as read, so a description in another
    // code page survives a save.
    if (m_descriptionText == decodeText(m_loadedDescription))
        return m_loadedDescription;
    return encodeText(m_descriptionText);
}

bool Workspace::askSave(const std::string& path)
{
    return Dialogs::askYesNo(m_dialogOwner, tr("Save File:\n%1").arg(fromPath(path)));
}

void Workspace::showError(const std::string& message)
{
    Dialogs::error(m_dialogOwner, fromBytes(message));
}

bool Workspace::writeFullTo(const std::string& path)
{
    // The description goes into the catalogue before the write, because writeFullCatalog writes
    // m_catalog as a whole.
    m_catalog.description = descriptionBytes();
    IoResult result;
    m_busy = true;
    try {
        QWidget* covered = m_dialogOwner ? m_dialogOwner->window() : nullptr;
        // The reporter lives inside the try block, so it is gone before m_busy is cleared, even
        // when the write throws bad_alloc.
        ProgressReporter reporter(m_progress, covered, tr("Saving"));
        result = writeFullCatalog(path, m_catalog, &reporter);
    } catch (const std::bad_alloc&) {
        result.status = IoResult::Status::Failed;
        result.message = tr("Not enough memory to save %1").arg(fromPath(path)).toStdString();
    }
    m_busy = false;
    if (result.failed()) {
        showError(result.message);
        return false;
    }
    // Only after a successful write do the written bytes become the new baseline that
    // descriptionBytes compares against.
    m_loadedDescription = m_catalog.description;
    m_indexRefresher->refresh(path); // off this thread: the save does not wait
    return true;
}

IoResult Workspace::loadWithProgress(const std::string& path)
{
    IoResult result;
    m_busy = true;
    try {
        QWidget* covered = m_dialogOwner ? m_dialogOwner->window() : nullptr;
        ProgressReporter reporter(m_progress, covered, tr("Loading"));
        result = loadCatalog(path, m_catalog, &reporter);
    } catch (const std::bad_alloc&) {
        result.status = IoResult::Status::Failed;
    } catch (const std::length_error&) {
        result.status = IoResult::Status::Failed;
    }
    m_busy = false;
    // A failure caught from an exception has no message yet and gets the memory text; a failure
    // the loader reported with an empty message gets the same text.
    if (result.failed() && result.message.empty())
        result.message = tr("Not enough memory to load %1").arg(fromPath(path)).toStdString();
    return result;
}

void Workspace::clearLoaded()
{
    emit loadedCatalogAboutToChange();
    m_catalog.clear();
    m_loadedDescription.clear();
    m_descriptionText.clear();
    m_list->setLoadedRow(-1);
    m_catalogSaved = true;
    m_saveAvailable = false;
    emit loadedCatalogChanged();
    emit flagsChanged();
}

bool Workspace::loadEntry(int row)
{
    if (m_busy || row < 0 || row >= m_list->rowCount())
        return false;
    int current = loadedRow();
    if (row == current)
        return true;
    // With nothing loaded, or nothing edited, the switch needs no question.
    if (!m_catalogSaved && current >= 0) {
        if (!checkCatalogList())
            return false;
        // The edit is not lost: a failed save keeps the previous catalogue.
        if (askSave(m_list->pathAt(current)) && !writeFullTo(m_list->pathAt(current)))
            return false;
    }
    emit loadedCatalogAboutToChange();
    // The old catalogue is dropped after views were warned and before the new one is read into the
    // same object.
    m_catalog.clear();
    m_list->setLoadedRow(row);
    std::string path = m_list->pathAt(row);
    IoResult result = loadWithProgress(path);
    if (result.failed())
        m_catalog.clear(); // nothing trustworthy was read; the entry stays current
    m_loadedDescription = m_catalog.description;
    // The edited text restarts from the bytes as read, so a fresh load counts as saved and offers
    // no Save.
    m_descriptionText = decodeText(m_loadedDescription);
    m_catalogSaved = true;
    m_saveAvailable = false;
    emit loadedCatalogChanged();
    emit flagsChanged();
    if (result.failed()) {
        showError(result.message);
        return false;
    }
    if (result.status == IoResult::Status::Damaged)
        Dialogs::warning(m_dialogOwner, fromBytes(result.message) + QLatin1Char('\n') +
                                            tr("What could be read is shown."));
    return true;
}

bool Workspace::save()
{
    int current = loadedRow();
    // Returns true when already saved and false when unsaved but nothing is loaded or the list
    // check fails.
    if (m_catalogSaved || current < 0 || !checkCatalogList())
        return m_catalogSaved;
    std::string description = descriptionBytes();
    IoResult result = saveDescription(m_list->pathAt(current), description);
    if (result.failed()) {
        // Still unsaved, so the edit can be saved again or elsewhere.
        showError(result.message);
        return false;
    }
    // The index refresh runs only after the description was written to the file.
    m_indexRefresher->refresh(m_list->pathAt(current));
    m_catalog.description = description;
    m_loadedDescription = description;
    m_catalogSaved = true;
    m_saveAvailable = false;
    emit flagsChanged();
    return true;
}

bool Workspace::saveAs(const QString& chosen)
{
    int current = loadedRow();
    if (current < 0 || chosen.isEmpty() || !checkCatalogList())
        return false;
    // The new file replaces any old one only once it is complete, so a
    // failed write loses nothing.
    std::string path = toPath(chosen);
    if (!writeFullTo(path))
        return false;
    // The loaded row is read again after the write, since the entry is tracked by identity and the
    // progress window processed events meanwhile.
    current = loadedRow();
    m_list->setModifiedText(current, "00/00/00 00:00:00");
    m_list->setPath(current, path);
    m_catalogSaved = true;
    emit listChanged();
    emit flagsChanged();
    return true;
}

bool Workspace::closeCatalog()
{
    int current = loadedRow();
    if (current >= 0 && !m_catalogSaved) {
        if (!checkCatalogList())
            return false;
        // Answering No skips the save and the edit is dropped by clearLoaded below.
        if (askSave(m_list->pathAt(current))) {
            std::string description = descriptionBytes();
            IoResult result = saveDescription(m_list->pathAt(current), description);
            if (result.failed()) {
                // Closing now would throw the edit away: keep it loaded.
                showError(result.message);
                return false;
            }
        }
    }
    clearLoaded();
    return true;
}

bool Workspace::removeCatalog(int row)
{
    if (row < 0 || row >= m_list->rowCount())
        return false;
    // Closing changes no entry, so row still names the same one.
    if (!closeCatalog() || !checkCatalogList())
        return false;
    m_list->removeEntry(row);
    m_sessionSaved = false;
    emit listChanged();
    emit flagsChanged();
    return true;
}

bool Workspace::removeAllCatalogs()
{
    // Clearing the list also resets the loaded id, so only an edited catalogue needs closeCatalog
    // first.
    if (loadedRow() >= 0 && !closeCatalog())
        return false;
    m_list->clear();
    m_sessionSaved = false;
    emit listChanged();
    emit flagsChanged();
    return true;
}

QStringList Workspace::addFiles(const QStringList& paths)
{
    QStringList added;
    LocaleSeparators separators = LocaleSeparators::fromSystem();
    for (const QString& chosen : paths) {
        std::string path = toPath(chosen);
        // Each added entry is visible to the next check, so a path given twice in paths is listed
        // once.
        if (path.empty() || rowOfSameFile(*m_list, path) >= 0)
            continue;
        m_list->addEntry(path, catalogFileDate(path, separators));
        added << chosen;
    }
    // The session counts as changed whenever paths were given, even if each one was skipped.
    if (!paths.isEmpty())
        m_sessionSaved = false;
    if (!added.isEmpty())
        emit listChanged();
    emit flagsChanged();
    return added;
}

bool Workspace::takeOverScan(Catalog catalog, const QString& description, const QString& chosen)
{
    if (!checkCatalogList())
        return false;
    std::string path = toPath(chosen);
    emit loadedCatalogAboutToChange();
    m_catalog = std::move(catalog);
    m_loadedDescription = m_catalog.description;
    m_descriptionText = description;
    // The new file replaces whatever was listed under its name.
    for (int row = rowOfSameFile(*m_list, path); row >= 0; row = rowOfSameFile(*m_list, path))
        m_list->removeEntry(row);
    int row = m_list->addEntry(path, std::string());
    m_list->setLoadedRow(row);
    m_catalogSaved = false;
    m_saveAvailable = true;
    m_sessionSaved = false;
    emit listChanged();
    emit loadedCatalogChanged();
    emit flagsChanged();
    // On failure the new entry stays listed and loaded with Save available, so the scan can still
    // be written.
    if (!writeFullTo(path))
        return false;
    m_list->setModifiedText(loadedRow(), catalogFileDate(path, LocaleSeparators::fromSystem()));
    m_catalogSaved = true;
    emit listChanged();
    emit flagsChanged();
    return true;
}

void Workspace::requestShowFolder(std::uint32_t folder, const QString& fileName)
{
    // Ignored when nothing is loaded or the folder index lies beyond the loaded catalogue's
    // folders.
    if (loadedRow() < 0 || folder >= m_catalog.folders().size())
        return;
    emit showFolderRequested(folder, fileName);
}

} // namespace ocat
