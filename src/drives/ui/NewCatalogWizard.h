#pragma once

#include "catalog/Catalog.h"
#include "drives/ArchiveLister.h"
#include "drives/DriveList.h"
#include "drives/Scanner.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace ocat {

class ElidedLabel;

// "New CD Catalog Wizard": choose a drive (or a folder), name the catalogue
// file and describe it, read the drive, finish. The wizard scans into a
// catalogue of its own; once it is accepted, the caller takes the catalogue,
// its description and the chosen file name and decides what to do with them.
// One object serves every run; each showing starts over at the first page
// with empty fields.
class NewCatalogWizard : public QDialog {
    Q_OBJECT
public:
    explicit NewCatalogWizard(const SystemView& system, QWidget* parent = nullptr);
    ~NewCatalogWizard() override;

    enum class Page { ChooseDrive, Naming, Reading };
    Page currentPage() const;
    bool isScanning() const { return m_scanning; }
    // Threads that read a drive (Scanner::setThreads): 0, the default,
    // chooses by the medium.
    void setScanThreads(unsigned threads) { m_scanner.setThreads(threads); }

    // The folder the file dialog opens in; the wizard moves it to the folder
    // of each file chosen.
    void setStartFolder(const QString& folder) { m_startFolder = folder; }
    QString startFolder() const { return m_startFolder; }

    // The result, valid once the wizard was accepted (and, for the
    // catalogue, after catalogScanned()): the scanned tree, sorted.
    const Catalog& catalog() const { return m_catalog; }
    Catalog takeCatalog();
    QString description() const;
    QString fileName() const;

    // Roles of a drive row's data (the row's root and label as raw bytes).
    static constexpr int RootRole = Qt::UserRole;
    static constexpr int LabelRole = Qt::UserRole + 1;
    static constexpr int IconRole = Qt::UserRole + 2;
    // True on a row for a disc image file, read without mounting it.
    static constexpr int ImageRole = Qt::UserRole + 3;

    // What the buttons do, public so the owner and tests can press them.
    void goNext();
    void goBack();
    void cancel();
    void refreshDrives();
    void addFolder();
    void addImage();
    void chooseFileName();
    // Escape and the close box: cancel, also in the middle of a scan.
    void reject() override;

signals:
    // Emitted from the scan's event processing, about every 20 ms.
    void scanEventsProcessed();
    // The scan starts: whoever shows catalog() must let go of it.
    void scanAboutToStart();
    // The scan ended and the tree is sorted; catalog() may be shown (with
    // description, which the user typed) until catalogDiscarded().
    void catalogScanned(const QString& description);
    // The scanned tree was thrown away (Back, Cancel, or the run ended
    // without a catalogue).
    void catalogDiscarded();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Observer;

    void startOver();
    void showDrivePage();
    void showNamingPage();
    void updateDriveChoice();
    void acceptDoubleClickedDrive();
    void updateNextForName();
    void advanceActivityBar();
    void readDrive();
    bool scanDrive();
    void finish();
    void closeWizard(int result);
    void showPage(Page page);
    void addDriveRow(const DriveEntry& drive);

    void discardCatalog();

    const SystemView& m_system;
    Catalog m_catalog;
    QString m_startFolder;
    Scanner m_scanner;
    bool m_stopRequested = false;
    bool m_finished = false;
    bool m_scanning = false;
    bool m_buttonDown = false;    // a mouse button is down over the drive list
    bool m_nextOnRelease = false; // a double-click on a drive, waiting for its release
    std::vector<DriveEntry> m_pickedFolders;
    std::vector<DriveEntry> m_pickedImages;
    ArchiveLister m_archiveLister;

    QStackedWidget* m_pages;
    QListWidget* m_driveList;
    QPushButton* m_refreshButton;
    QPushButton* m_folderButton;
    QPushButton* m_imageButton;
    QLineEdit* m_nameEdit;
    QPushButton* m_browseButton;
    QLineEdit* m_descriptionEdit;
    QCheckBox* m_archivesCheck;
    QProgressBar* m_activityBar;
    ElidedLabel* m_statusLine;
    QPushButton* m_cancelButton;
    QPushButton* m_backButton;
    QPushButton* m_nextButton;
    QTimer* m_timer;
};

} // namespace ocat
