#pragma once

#include "catalog/Catalog.h"
#include "drives/DriveList.h"
#include "drives/Scanner.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace ocat {

// What the wizard needs from the window it makes the catalogue for. The main
// window implements it; tests give a fake.
class NewCatalogHost {
public:
    virtual ~NewCatalogHost() = default;
    // The loaded catalogue the scan fills (cleared by the wizard first).
    virtual Catalog& catalog() = 0;
    // The catalogue is about to change under the host's views: the scan
    // starts. Until showScannedCatalog() or discardCatalog() follows, the
    // host must not read the catalogue (its views stay frozen meanwhile).
    virtual void catalogAboutToChange() = 0;
    // The scan ended and the tree is sorted: make the catalogue views usable,
    // expand the root one level, list the root's files, and put description
    // into the host's description box (it counts as an edit there).
    virtual void showScannedCatalog(const QString& description) = 0;
    // Clear the loaded catalogue and grey its views (a cancelled or discarded scan).
    virtual void discardCatalog() = 0;
    // Checks the list of open catalogues can take one more; false after the
    // host has shown its own message.
    virtual bool checkCatalogList() = 0;
    // Finish, step one: drop list entries whose path is exactly path, then
    // append a selected entry for it.
    virtual void addCatalogEntry(const QString& path) = 0;
    // Finish, step two, after the wizard has closed: write the loaded
    // catalogue to path with the progress window, show the file's date in the
    // entry, and mark the catalogue saved and the session changed.
    virtual void saveNewCatalog(const QString& path) = 0;
    // The folder the file dialog opens in, kept by the host with its settings.
    virtual QString lastNewCatalogFolder() const = 0;
    virtual void setLastNewCatalogFolder(const QString& folder) = 0;
};

// "New CD Catalog Wizard": choose a drive (or a folder), name the catalogue
// file and describe it, read the drive, finish. One object serves every run;
// each showing starts over at the first page with empty fields.
class NewCatalogWizard : public QDialog {
    Q_OBJECT
public:
    NewCatalogWizard(NewCatalogHost& host, const SystemView& system, QWidget* parent = nullptr);
    ~NewCatalogWizard() override;

    enum Page { ChooseDrive = 0, Naming = 1, Reading = 2 };
    int currentPage() const;
    bool isScanning() const { return m_scanning; }

    // Roles of a drive row's data (the row's root and label as raw bytes).
    static constexpr int RootRole = Qt::UserRole;
    static constexpr int LabelRole = Qt::UserRole + 1;
    static constexpr int IconRole = Qt::UserRole + 2;

    // The button handlers, public so the owner and tests can press them.
    void nextClick();
    void backClick();
    void cancelClick();
    void refreshButtonClick();
    void folderButtonClick();
    void browseClick();
    // Escape and the close box: cancel, also in the middle of a scan.
    void reject() override;

signals:
    // Emitted from the scan's event processing, about every 20 ms.
    void scanEventsProcessed();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Observer;

    void formShow();
    void page1Show();
    void page2Show();
    void driveListChange();
    void driveListDblClick();
    void nameeditChange();
    void timerTick();
    void readDrive();
    void scanDrive();
    void finish();
    void closeWizard(int result);
    void showPage(Page page);
    void addDriveRow(const DriveEntry& drive);

    NewCatalogHost& m_host;
    const SystemView& m_system;
    Scanner m_scanner;
    bool m_stopRequested = false;
    bool m_finished = false;
    bool m_scanning = false;
    std::vector<DriveEntry> m_pickedFolders;

    QStackedWidget* m_pages;
    QListWidget* m_driveList;
    QPushButton* m_refreshButton;
    QPushButton* m_folderButton;
    QLineEdit* m_nameEdit;
    QPushButton* m_browseButton;
    QLineEdit* m_descriptionEdit;
    QProgressBar* m_activityBar;
    QLabel* m_statusLine;
    QPushButton* m_cancelButton;
    QPushButton* m_backButton;
    QPushButton* m_nextButton;
    QTimer* m_timer;
};

} // namespace ocat
