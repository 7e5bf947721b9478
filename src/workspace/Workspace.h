#pragma once

#include "catalog/Catalog.h"
#include "catalog/CatalogFile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace ocat {

class CatalogListModel;
class ProgressWindow;
class NameIndexRefresher;

// The open catalogues and the one loaded catalogue, with the operations on
// them. Every window that needs the list, the loaded catalogue or "go to
// this catalogue" is given the workspace, never the main window. It owns no
// widget: questions, errors and progress go through the dialog seam and the
// progress window it is given (neither is needed in tests).
//
// Paths: a catalogue's path is stored as the file system's bytes; the
// QString forms here are what QFile::decodeName makes of them.
//
// Signals: listChanged() after entries were added, removed or renamed;
// loadedCatalogAboutToChange() before the loaded Catalog is replaced or
// cleared (views holding pointers into it must let go), then
// loadedCatalogChanged(); flagsChanged() when a saved flag, the Save
// availability or the session file name changed. Actions follow these
// signals for their availability.
class Workspace : public QObject {
    Q_OBJECT
public:
    explicit Workspace(QObject* parent = nullptr);
    ~Workspace() override;

    // The window that owns question boxes and is covered by the progress window.
    void setDialogOwner(QWidget* owner);
    void setProgressWindow(ProgressWindow* window);

    // ---- the list of open catalogues (CatsView's model) ----
    CatalogListModel* catalogList() const { return m_list; }
    int catalogCount() const;
    QStringList catalogPaths() const;
    QString catalogPath(int row) const;

    // ---- the loaded catalogue ----
    // Its description holds the bytes as read or last written; the text
    // being edited is descriptionText().
    const Catalog& catalog() const { return m_catalog; }
    // Row of the loaded entry, -1 when none; it follows its entry across sorts.
    int loadedRow() const;
    QString loadedPath() const;
    // A load or save is running (its progress window processes events).
    bool isBusy() const { return m_busy; }

    // The description as the user edits it. Setting it counts as an edit.
    QString descriptionText() const { return m_descriptionText; }
    void setDescriptionText(const QString& text);

    // ---- flags ----
    bool isCatalogSaved() const { return m_catalogSaved; }
    void setCatalogSaved(bool saved);
    // Save (and Save As) are offered: the description was edited since the
    // last load or Save.
    bool isSaveAvailable() const { return m_saveAvailable; }
    bool isSessionSaved() const { return m_sessionSaved; }
    void setSessionSaved(bool saved);
    QString sessionFileName() const { return m_sessionFileName; }
    void setSessionFileName(const QString& fileName);

    // ---- operations ----
    // Lists the files not listed yet; a path already listed, or the same
    // file reached another way (same device and inode), is skipped. Returns
    // the paths added, in order. The session counts as changed either way.
    QStringList addFiles(const QStringList& paths);
    // Makes the entry at row the loaded catalogue. An edited catalogue is
    // offered for saving first ("Save File:"); a save that fails keeps it
    // loaded. True when the entry is loaded afterwards (also when it already
    // was); false when the switch was refused or the file could not be read
    // (the entry is then current with an empty catalogue).
    bool loadEntry(int row);
    // Writes the edited description into the loaded file, records untouched.
    bool save();
    // Writes the whole loaded catalogue to path; the entry then names path.
    bool saveAs(const QString& path);
    // Offers to save an edited catalogue and unloads it. False when the
    // save was wanted but failed: the catalogue stays loaded.
    bool closeCatalog();
    // Closes the loaded catalogue (as closeCatalog), then removes the entry.
    bool removeCatalog(int row);
    bool removeAllCatalogs();
    // A newly scanned catalogue becomes the loaded one, listed under path
    // (replacing entries of that path) and written there. False when the
    // write failed: it stays listed and loaded, unsaved.
    bool takeOverScan(Catalog catalog, const QString& description, const QString& path);
    // Asks the browsing views to show a folder of the loaded catalogue (its
    // index, Catalog::folder) and select the file of that name ("" for none:
    // the folder is selected and the page in front stays).
    void requestShowFolder(std::uint32_t folder, const QString& fileName = {});

    // Every entry has a path; false (after an "Internal Error" box) otherwise.
    bool checkCatalogList();

signals:
    void listChanged();
    void loadedCatalogAboutToChange();
    void loadedCatalogChanged();
    void flagsChanged();
    void showFolderRequested(std::uint32_t folder, const QString& fileName);

private:
    std::string descriptionBytes() const;
    bool askSave(const std::string& path);
    void showError(const std::string& message);
    // Writes the whole loaded catalogue with the progress window.
    bool writeFullTo(const std::string& path);
    IoResult loadWithProgress(const std::string& path);
    void clearLoaded();
    void setLoaded(int row);
    void setSaveAvailable(bool available);

    CatalogListModel* m_list;
    Catalog m_catalog;
    std::string m_loadedDescription; // bytes as read or last written
    QString m_descriptionText;
    QPointer<QWidget> m_dialogOwner;
    QPointer<ProgressWindow> m_progress;
    QString m_sessionFileName;
    bool m_catalogSaved = true;
    bool m_saveAvailable = false;
    bool m_sessionSaved = true;
    bool m_busy = false;
    std::unique_ptr<NameIndexRefresher> m_indexRefresher; // the indexes of saved catalogues
};

} // namespace ocat
