/*
 * A three-page modal dialog that builds a new catalogue. The pages sit on a stacked widget: pick a
 * drive, folder or disc image; name the catalogue file and describe it; then read it. goNext and
 * goBack choose what to do from the current page. readDrive runs the whole scan on the GUI thread,
 * and the Observer pumps events during the walk so Cancel, Escape and the activity bar still
 * respond. m_scanning marks a walk in progress and m_stopRequested carries a cancel into it. The
 * tree stays in m_catalog until takeCatalog hands it over, and the signals scanAboutToStart,
 * catalogScanned and catalogDiscarded report each change to it.
 */
#include "NewCatalogWizard.h"

#include "drives/ImageReader.h"

#include "widgets/Dialogs.h"
#include "widgets/ElidedLabel.h"
#include "widgets/EventPump.h"
#include "widgets/TextCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace ocat {

namespace {

// finish() compares the Next button's text with finishCaption() to tell whether reading is done,
// so both captions must come from these two functions and no other text.
QString nextCaption() { return NewCatalogWizard::tr("Next"); }
QString finishCaption() { return NewCatalogWizard::tr("Finish"); }

// Any kind not listed here, Other included, gets the question-mark icon.
QIcon iconFor(DriveIcon icon, const QStyle* style)
{
    switch (icon) {
    case DriveIcon::Removable:
        return style->standardIcon(QStyle::SP_DriveFDIcon);
    case DriveIcon::Fixed:
        return style->standardIcon(QStyle::SP_DriveHDIcon);
    case DriveIcon::Optical:
        return style->standardIcon(QStyle::SP_DriveCDIcon);
    case DriveIcon::Network:
        return style->standardIcon(QStyle::SP_DriveNetIcon);
    case DriveIcon::Folder:
        return style->standardIcon(QStyle::SP_DirIcon);
    case DriveIcon::Other:
        break;
    }
    return style->standardIcon(QStyle::SP_MessageBoxQuestion);
}

QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setContentsMargins(6, 4, 6, 4);
    return label;
}

// Item roles hold roots and labels as raw bytes; this returns those bytes with no text decoding,
// so they compare byte for byte with the std::string paths.
std::string bytesOf(const QVariant& v) { return v.toByteArray().toStdString(); }

} // namespace

// Feeds the scan's status line and keeps the window alive through the
// shared event pump, so Cancel and the activity bar work during a scan.
class NewCatalogWizard::Observer : public ScanObserver {
public:
    explicit Observer(NewCatalogWizard& wizard) : m_wizard(wizard) {}

    // The flag is set by cancel(), and during a scan cancel() can only run from an event that
    // m_pump.pump() below processes.
    bool stopRequested() const override { return m_wizard.m_stopRequested; }
    // Only stores the path: the label is set at pump time, so a path reported between two pumps is
    // replaced by the next one and never shown.
    void status(std::string_view path) override
    {
        m_latest.assign(path);
        m_fresh = true;
    }
    // Returns at once until the pump is due. When it is due, shows the newest path if one arrived
    // since the last shown, processes pending events, then emits scanEventsProcessed.
    void entry() override
    {
        if (!m_pump.due())
            return;
        if (m_fresh) {
            m_wizard.m_statusLine->setText(decodeText(m_latest));
            m_fresh = false;
        }
        m_pump.pump();
        emit m_wizard.scanEventsProcessed();
    }

private:
    NewCatalogWizard& m_wizard;
    EventPump m_pump{EventPump::FirstPass::Immediate};
    std::string m_latest;
    bool m_fresh = false;
};

// Adds the pages in the order of Page's values and wires every button; nothing is listed or reset
// here, because startOver() does that on each show.
NewCatalogWizard::NewCatalogWizard(const SystemView& system, QWidget* parent)
    : QDialog(parent), m_system(system)
{
    setWindowTitle(tr("New CD Catalog Wizard"));
    setObjectName(QStringLiteral("NewWizForm"));

    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("WizTab"));

    // Page 1: the drive list.
    auto* page1 = new QWidget;
    page1->setObjectName(QStringLiteral("Page1"));
    m_driveList = new QListWidget;
    m_driveList->setObjectName(QStringLiteral("DriveList"));
    m_driveList->setAccessibleName(tr("Drives"));
    m_driveList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_driveList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Mouse events go to the viewport rather than the list itself; eventFilter watches them to
    // know whether a button is held (see acceptDoubleClickedDrive).
    m_driveList->viewport()->installEventFilter(this);
    m_refreshButton = new QPushButton(tr("Refresh"));
    m_refreshButton->setObjectName(QStringLiteral("RefreshButton"));
    m_folderButton = new QPushButton(tr("Folder..."));
    m_folderButton->setObjectName(QStringLiteral("FolderButton"));
    m_folderButton->setToolTip(tr("Add a folder to catalog like a drive"));
    auto* page1Buttons = new QVBoxLayout;
    page1Buttons->addWidget(m_refreshButton);
    page1Buttons->addWidget(m_folderButton);
    m_imageButton = new QPushButton(tr("Image file..."));
    m_imageButton->setObjectName(QStringLiteral("ImageButton"));
    m_imageButton->setToolTip(tr("Add a disc image file to catalog like a disc"));
    page1Buttons->addWidget(m_imageButton);
    page1Buttons->addStretch();
    auto* page1Body = new QHBoxLayout;
    page1Body->addWidget(m_driveList, 1);
    page1Body->addLayout(page1Buttons);
    auto* page1Layout = new QVBoxLayout(page1);
    page1Layout->addWidget(heading(tr("Select the drive you want to catalog")));
    page1Layout->addLayout(page1Body, 1);

    // Page 2: file name and description.
    auto* page2 = new QWidget;
    page2->setObjectName(QStringLiteral("Page2"));
    m_nameEdit = new QLineEdit;
    m_nameEdit->setObjectName(QStringLiteral("Nameedit"));
    m_nameEdit->setAccessibleName(tr("File Name"));
    // The name is set only from chooseFileName's dialog; giving the field the window colour makes
    // it look inactive.
    m_nameEdit->setReadOnly(true);
    m_nameEdit->setFocusPolicy(Qt::NoFocus);
    {
        QPalette p = m_nameEdit->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        m_nameEdit->setPalette(p);
    }
    m_browseButton = new QPushButton(tr("..."));
    m_browseButton->setObjectName(QStringLiteral("Browse"));
    m_browseButton->setToolTip(tr("Choose the catalogue file"));
    m_browseButton->setAccessibleName(tr("Choose the catalogue file"));
    // Just wide enough for the "..." text plus 24 pixels of margin.
    m_browseButton->setFixedWidth(
        m_browseButton->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    m_descriptionEdit = new QLineEdit;
    m_descriptionEdit->setObjectName(QStringLiteral("Descriptionedit"));
    m_descriptionEdit->setAccessibleName(tr("Description"));
    // eventFilter catches Enter here so that it starts reading.
    m_descriptionEdit->installEventFilter(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_nameEdit, 1);
    nameRow->addWidget(m_browseButton);
    auto* nameLabel = new QLabel(tr("File Name"));
    auto* descriptionLabel = new QLabel(tr("Description"));
    descriptionLabel->setBuddy(m_descriptionEdit);
    auto* page2Layout = new QVBoxLayout(page2);
    page2Layout->addWidget(heading(tr("Type in a name and description")));
    page2Layout->addWidget(nameLabel);
    page2Layout->addLayout(nameRow);
    page2Layout->addWidget(descriptionLabel);
    page2Layout->addWidget(m_descriptionEdit);
    m_archivesCheck = new QCheckBox(tr("List the contents of zip, 7z and tar archives"));
    m_archivesCheck->setObjectName(QStringLiteral("ArchivesCheck"));
    page2Layout->addWidget(m_archivesCheck);
    page2Layout->addStretch();

    // Page 3: activity bar and status line.
    auto* page3 = new QWidget;
    page3->setObjectName(QStringLiteral("Page3"));
    m_activityBar = new QProgressBar;
    m_activityBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_activityBar->setAccessibleName(tr("Reading"));
    m_activityBar->setRange(0, 100);
    m_activityBar->setValue(0);
    m_activityBar->setTextVisible(false);
    m_statusLine = new ElidedLabel;
    m_statusLine->setObjectName(QStringLiteral("StatusBar1"));
    m_statusLine->setAccessibleName(tr("Folder being read"));
    m_statusLine->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* page3Layout = new QVBoxLayout(page3);
    page3Layout->addWidget(heading(tr("Reading Drive")));
    page3Layout->addStretch();
    page3Layout->addWidget(m_activityBar);
    page3Layout->addStretch();
    page3Layout->addWidget(m_statusLine);

    // The order must match Page, because showPage and currentPage convert between page and index
    // with static_cast.
    m_pages->addWidget(page1);
    m_pages->addWidget(page2);
    m_pages->addWidget(page3);

    m_cancelButton = new QPushButton(tr("Cancel"));
    m_cancelButton->setObjectName(tr("Cancel"));
    m_backButton = new QPushButton(tr("Back"));
    m_backButton->setObjectName(tr("Back"));
    m_nextButton = new QPushButton(nextCaption());
    m_nextButton->setObjectName(QStringLiteral("Next"));
    // With auto-default off on these buttons, a focused button does not take Enter away from Next.
    for (QPushButton* b :
         {m_refreshButton, m_folderButton, m_imageButton, m_browseButton, m_cancelButton,
          m_backButton})
        b->setAutoDefault(false);
    // Enter anywhere presses Next, as long as Next is available.
    m_nextButton->setDefault(true);

    auto* bevel = new QFrame;
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_nextButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addWidget(bevel);
    layout->addLayout(buttons);
    resize(460, 300);

    // Each tick advances the bar by 5, so a sweep from 0 to 100 takes 20 ticks, two seconds. Ticks
    // come only while events are processed, which during a scan happens in the Observer's pump.
    m_timer = new QTimer(this);
    m_timer->setInterval(100);

    connect(m_refreshButton, &QPushButton::clicked, this, &NewCatalogWizard::refreshDrives);
    connect(m_folderButton, &QPushButton::clicked, this, &NewCatalogWizard::addFolder);
    connect(m_imageButton, &QPushButton::clicked, this, &NewCatalogWizard::addImage);
    connect(m_driveList, &QListWidget::itemSelectionChanged, this,
            &NewCatalogWizard::updateDriveChoice);
    connect(m_driveList, &QListWidget::itemDoubleClicked, this,
            &NewCatalogWizard::acceptDoubleClickedDrive);
    connect(m_nameEdit, &QLineEdit::textChanged, this, &NewCatalogWizard::updateNextForName);
    connect(m_browseButton, &QPushButton::clicked, this, &NewCatalogWizard::chooseFileName);
    connect(m_nextButton, &QPushButton::clicked, this, &NewCatalogWizard::goNext);
    connect(m_backButton, &QPushButton::clicked, this, &NewCatalogWizard::goBack);
    connect(m_cancelButton, &QPushButton::clicked, this, &NewCatalogWizard::cancel);
    connect(m_timer, &QTimer::timeout, this, &NewCatalogWizard::advanceActivityBar);
}

NewCatalogWizard::~NewCatalogWizard() = default;

NewCatalogWizard::Page NewCatalogWizard::currentPage() const
{
    return static_cast<Page>(m_pages->currentIndex());
}

// The wizard keeps an empty catalogue, so the tree handed over cannot be touched by a later run.
Catalog NewCatalogWizard::takeCatalog() { return std::exchange(m_catalog, Catalog()); }

QString NewCatalogWizard::description() const { return m_descriptionEdit->text(); }

QString NewCatalogWizard::fileName() const { return m_nameEdit->text(); }

// The signal goes out while m_catalog still holds the tree; receivers on direct connections see it
// before it is cleared.
void NewCatalogWizard::discardCatalog()
{
    emit catalogDiscarded();
    m_catalog.clear();
}

void NewCatalogWizard::showPage(Page page) { m_pages->setCurrentIndex(static_cast<int>(page)); }

void NewCatalogWizard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only shows caused by show() or exec() reset the wizard; a show from the window system, such
    // as a restore, keeps the current page.
    if (!event->spontaneous())
        startOver();
}

// Clears every per-run flag and the folders and images picked. m_startFolder is kept, so the file
// dialog opens where the last catalogue file was chosen.
void NewCatalogWizard::startOver()
{
    showPage(Page::ChooseDrive);
    m_backButton->setEnabled(false);
    m_nextButton->setText(nextCaption());
    m_nameEdit->clear();
    m_descriptionEdit->clear();
    m_statusLine->clear();
    m_activityBar->setValue(0);
    m_stopRequested = false;
    m_finished = false;
    m_nextOnRelease = false;
    m_buttonDown = false;
    m_pickedFolders.clear();
    m_pickedImages.clear();
    m_archivesCheck->setChecked(false);
    showDrivePage();
}

// ---- Page 1: drives ---------------------------------------------------------

void NewCatalogWizard::showDrivePage()
{
    m_backButton->setEnabled(false);
    m_driveList->setFocus();
    m_driveList->clear();
    // The drive list is read again each time, so Refresh picks up media inserted since.
    for (const DriveEntry& drive : listDrives(m_system))
        addDriveRow(drive);
    // Folders picked in this run stay listed across refreshes.
    for (const DriveEntry& folder : m_pickedFolders)
        addDriveRow(folder);
    for (const DriveEntry& image : m_pickedImages) {
        addDriveRow(image);
        // Rows are appended, so the last row is the image just added; ImageRole is what tells
        // scanDrive to read it as an image.
        m_driveList->item(m_driveList->count() - 1)->setData(ImageRole, true);
    }
    // Nothing is selected after a refresh, so updateDriveChoice turns Next off until the user
    // picks a row.
    m_driveList->setCurrentItem(nullptr);
    m_driveList->clearSelection();
    updateDriveChoice();
}

void NewCatalogWizard::addDriveRow(const DriveEntry& drive)
{
    // Root, label and icon kind travel in item roles; addFolder, addImage and scanDrive read them
    // back to match and scan rows.
    auto* item = new QListWidgetItem(iconFor(drive.icon, style()), decodeText(driveCaption(drive)));
    item->setData(RootRole, QByteArray::fromStdString(drive.root));
    item->setData(LabelRole, QByteArray::fromStdString(drive.label));
    item->setData(IconRole, static_cast<int>(drive.icon));
    m_driveList->addItem(item);
}

void NewCatalogWizard::refreshDrives() { showDrivePage(); }

void NewCatalogWizard::addFolder()
{
    // Starts from the folder picked last in this run, else the home folder.
    QString start =
        m_pickedFolders.empty() ? QDir::homePath() : decodeText(m_pickedFolders.back().root);
    QString folder = Dialogs::existingDirectory(this, tr("Select a Folder to Catalog"), start);
    if (folder.isEmpty())
        return;
    // cleanPath makes "/a/b/" and "/a//b" the same entry, so the duplicate check below works on
    // the cleaned text.
    std::string path = QDir::cleanPath(folder).toStdString();
    DriveEntry entry = folderEntry(m_system, path);
    auto known = std::find_if(m_pickedFolders.begin(), m_pickedFolders.end(),
                              [&](const DriveEntry& d) { return d.root == path; });
    if (known == m_pickedFolders.end()) {
        m_pickedFolders.push_back(entry);
        addDriveRow(entry);
    }
    // Selects the row for this path, new or already listed. Only rows with the Folder icon are
    // checked, so another drive row with the same root is not picked.
    for (int row = 0; row < m_driveList->count(); ++row) {
        QListWidgetItem* item = m_driveList->item(row);
        if (item->data(IconRole).toInt() == static_cast<int>(DriveIcon::Folder) &&
            bytesOf(item->data(RootRole)) == path) {
            m_driveList->setCurrentItem(item);
            item->setSelected(true);
        }
    }
}

void NewCatalogWizard::addImage()
{
    // Starts in the folder of the image picked last, else the home folder.
    QString start = m_pickedImages.empty()
                        ? QDir::homePath()
                        : QFileInfo(decodeText(m_pickedImages.back().root)).absolutePath();
    QString file = Dialogs::openFileName(this, tr("Select a Disc Image to Catalog"), start,
                                         tr("Disc images (*.iso *.img *.udf);;All files (*)"),
                                         QStringLiteral("iso"));
    if (file.isEmpty())
        return;
    std::string path = QFileInfo(file).absoluteFilePath().toStdString();
    // Opened now for its label, and so an unreadable file is refused here
    // rather than after the user has named the catalogue.
    std::string reason;
    std::unique_ptr<DiscImage> image = DiscImage::open(path, reason);
    if (!image) {
        Dialogs::error(this, decodeText(cannotReadImageMessage(path, reason)));
        return;
    }
    auto known = std::find_if(m_pickedImages.begin(), m_pickedImages.end(),
                              [&](const DriveEntry& d) { return d.root == path; });
    if (known == m_pickedImages.end()) {
        // Images are shown with the optical icon and the volume label read from the image, which
        // becomes the default description.
        m_pickedImages.push_back({path, image->volumeLabel(), DriveIcon::Optical});
        addDriveRow(m_pickedImages.back());
        m_driveList->item(m_driveList->count() - 1)->setData(ImageRole, true);
    }
    for (int row = 0; row < m_driveList->count(); ++row) {
        QListWidgetItem* item = m_driveList->item(row);
        // Only rows flagged as images match, so a folder or drive row with the same path is never
        // selected by this loop.
        if (item->data(ImageRole).toBool() && bytesOf(item->data(RootRole)) == path) {
            m_driveList->setCurrentItem(item);
            item->setSelected(true);
        }
    }
}

// The description is set to the chosen row's label on every selection change, replacing anything
// typed. An empty selection turns Next off and leaves the text as it is.
void NewCatalogWizard::updateDriveChoice()
{
    const auto selected = m_driveList->selectedItems();
    if (selected.isEmpty()) {
        m_nextButton->setEnabled(false);
        return;
    }
    m_nextButton->setEnabled(true);
    m_descriptionEdit->setText(decodeText(bytesOf(selected.first()->data(LabelRole))));
}

void NewCatalogWizard::acceptDoubleClickedDrive()
{
    if (m_driveList->selectedItems().isEmpty())
        return;
    // The next page opens a file dialog at once; opened while the button
    // is still down, the dialog would get the release and could answer
    // itself. Go on once the button is up.
    if (m_buttonDown) {
        m_nextOnRelease = true;
        return;
    }
    goNext();
}

// ---- Page 2: name and description -------------------------------------------

void NewCatalogWizard::showNamingPage()
{
    // Next stays off until a file name exists; updateNextForName follows later edits.
    m_backButton->setEnabled(true);
    m_nextButton->setText(nextCaption());
    m_nextButton->setEnabled(!m_nameEdit->text().isEmpty());
    m_descriptionEdit->setFocus();
    if (m_nameEdit->text().isEmpty())
        chooseFileName(); // the file dialog opens as soon as the page first shows
}

void NewCatalogWizard::updateNextForName()
{
    // textChanged also fires when startOver() clears the name on the drive page, where Next
    // follows the drive selection instead.
    if (currentPage() == Page::Naming)
        m_nextButton->setEnabled(!m_nameEdit->text().isEmpty());
}

void NewCatalogWizard::chooseFileName()
{
    QString path = Dialogs::saveFileName(this, tr("Selected File Name"), m_startFolder,
                                         tr("CD Catalog (*.cdc)"), QStringLiteral("cdc"));
    if (path.isEmpty()) {
        // Cancelling the first file dialog, with no name chosen yet, cancels the whole wizard.
        // With a name already set, the old name stays.
        if (m_nameEdit->text().isEmpty())
            cancel();
        return;
    }
    m_startFolder = QFileInfo(path).absolutePath();
    m_nameEdit->setText(path);
    m_nameEdit->setCursorPosition(static_cast<int>(path.size()));
}

bool NewCatalogWizard::eventFilter(QObject* watched, QEvent* event)
{
    // The second press of a double-click arrives as MouseButtonDblClick, so both kinds mark the
    // button as down.
    if (watched == m_driveList->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        m_buttonDown = true;
    if (watched == m_driveList->viewport() && event->type() == QEvent::MouseButtonRelease) {
        m_buttonDown = false;
    }
    if (watched == m_driveList->viewport() && event->type() == QEvent::MouseButtonRelease &&
        m_nextOnRelease) {
        m_nextOnRelease = false;
        // Queued, so the release is fully handled before the file dialog opens. Page and selection
        // are checked again when the call runs, because either may have changed in between.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (currentPage() == Page::ChooseDrive && !m_driveList->selectedItems().isEmpty())
                    goNext();
            },
            Qt::QueuedConnection);
    }
    if (watched == m_descriptionEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter in the description starts reading, like Next.
            if (m_nextButton->isEnabled())
                goNext();
            // Consumed whether or not Next is enabled, so the key never goes on to the dialog and
            // cannot press Next a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Buttons -----------------------------------------------------------------

void NewCatalogWizard::goNext()
{
    switch (currentPage()) {
    case Page::ChooseDrive:
        if (m_driveList->selectedItems().isEmpty())
            return;
        showPage(Page::Naming);
        showNamingPage();
        return;
    case Page::Naming:
        // Never starts a second scan while one is running.
        if (m_nameEdit->text().isEmpty() || m_scanning)
            return;
        readDrive();
        return;
    case Page::Reading:
        // On the reading page Next shows Finish; finish() ignores the press until reading has
        // ended well.
        finish();
        return;
    }
}

void NewCatalogWizard::goBack()
{
    switch (currentPage()) {
    case Page::Naming:
        showPage(Page::ChooseDrive);
        showDrivePage();
        return;
    case Page::Reading:
        // Back is refused during a scan. Afterwards it drops the tree and returns to naming, with
        // the name and description kept.
        if (m_scanning)
            return;
        showPage(Page::Naming);
        discardCatalog();
        m_nextButton->setText(nextCaption());
        showNamingPage();
        return;
    default:
        return;
    }
}

void NewCatalogWizard::cancel()
{
    // Also read by reject(), so a second Escape or close closes the dialog directly.
    m_stopRequested = true;
    // During a scan the walk sees the request and unwinds; readDrive() then
    // discards the tree and closes. The tree must not change under the walk.
    if (m_scanning)
        return;
    discardCatalog();
    closeWizard(QDialog::Rejected);
}

void NewCatalogWizard::reject()
{
    // After Finish, or once a stop has been asked for, the dialog really closes. Otherwise the
    // request is routed through cancel() so the tree is discarded and a running walk stops.
    if (m_finished || m_stopRequested) {
        QDialog::reject();
        return;
    }
    // The close box or Escape cancel, also in the middle of a scan: reading
    // on only to throw the tree away would keep the user waiting for nothing.
    cancel();
}

void NewCatalogWizard::closeWizard(int result) { QDialog::done(result); }

// ---- Page 3: reading -----------------------------------------------------------

void NewCatalogWizard::advanceActivityBar()
{
    int v = m_activityBar->value();
    // The bar steps 0, 5, and so on up to 100, then wraps to 0 on the next tick.
    m_activityBar->setValue(v >= 100 ? 0 : v + 5);
}

void NewCatalogWizard::readDrive()
{
    showPage(Page::Reading);
    m_backButton->setEnabled(false);
    m_nextButton->setEnabled(false);
    m_timer->start();
    // Blocks until the walk ends; events, the timer's ticks among them, run only inside the
    // Observer's pump.
    const bool scanned = scanDrive();
    m_timer->stop();
    m_activityBar->setValue(0);

    if (!scanned && !m_stopRequested) {
        // The image could not be read (the message was shown): back to
        // naming, where Back leads to another choice.
        discardCatalog();
        showPage(Page::Naming);
        showNamingPage();
        return;
    }

    // A cancel takes precedence: a scan cut short returns true, and a failed one during which
    // Cancel was pressed also lands here; both close the dialog.
    if (m_stopRequested) {
        discardCatalog();
        closeWizard(QDialog::Rejected);
        return;
    }
    // The scanner keeps the file system's listing order, so the tree is sorted before anyone is
    // told it is ready.
    m_catalog.sortTree();
    emit catalogScanned(m_descriptionEdit->text());
    m_nextButton->setText(finishCaption());
    m_nextButton->setEnabled(true);
    m_backButton->setEnabled(true);
    m_nextButton->setFocus();
}

bool NewCatalogWizard::scanDrive()
{
    const auto selected = m_driveList->selectedItems();
    // Folders and drives alike are read from the path stored in the selected row.
    std::string root =
        selected.isEmpty() ? std::string() : bytesOf(selected.first()->data(RootRole));
    const bool isImage = !selected.isEmpty() && selected.first()->data(ImageRole).toBool();
    const ArchiveLister* archives = m_archivesCheck->isChecked() ? &m_archiveLister : nullptr;
    // The archive library is loaded before anything changes, so a failure leaves m_catalog and the
    // status line untouched.
    if (std::string problem; archives && !ArchiveLister::loadLibrary(problem)) {
        Dialogs::error(this, decodeText(problem));
        return false;
    }
    // Emitted before the tree is cleared and refilled.
    emit scanAboutToStart();
    m_catalog.clear();
    // The typed description is stored as bytes in the catalogue, through encodeText.
    m_catalog.description = encodeText(m_descriptionEdit->text());
    m_statusLine->clear();
    m_scanning = true;
    Observer observer(*this);
    ScanResult result;
    std::string reason;
    bool ok = true;
    if (isImage) {
        std::unique_ptr<DiscImage> image = DiscImage::open(root, reason);
        // A failed open leaves image null, and ok false with reason telling why.
        ok = image && image->scan(root, m_catalog, result, reason, &observer, archives);
    } else {
        m_scanner.setArchiveLister(archives);
        // The path is also the root's text, so the catalogue's root node is named after the
        // scanned path.
        result = m_scanner.scan(root, root, m_catalog, &observer);
    }
    // Cleared before any message box, so a Cancel pressed after the walk discards the tree at
    // once.
    m_scanning = false;
    if (!ok) {
        m_statusLine->clear();
        Dialogs::error(this, decodeText(cannotReadImageMessage(root, reason)));
        return false;
    }
    // What was read stays in m_catalog here; readDrive discards it when this returns false.
    if (!result.failure.empty()) {
        // The walk could not go on: keeping what it read would pass part of
        // the drive off as all of it.
        m_statusLine->clear();
        Dialogs::error(this, decodeText(result.failure));
        return false;
    }
    // Unlisted archives are reported only when archive listing was on; for example, 2 gives
    // "Finished (2 archive(s) could not be listed)".
    if (archives && result.archivesUnlisted > 0)
        m_statusLine->setText(tr("Finished (%n archive(s) could not be listed)", nullptr,
                                 static_cast<int>(result.archivesUnlisted)));
    else
        m_statusLine->setText(tr("Finished"));
    return true;
}

void NewCatalogWizard::finish()
{
    // Acts only when Next reads Finish and is enabled, so a stray goNext on the reading page does
    // nothing.
    if (m_nextButton->text() != finishCaption() || !m_nextButton->isEnabled())
        return;
    // An existing file of that name is not deleted here: the caller's save
    // replaces it atomically, so a failed save leaves the old catalogue.
    m_finished = true;
    closeWizard(QDialog::Accepted);
}

} // namespace ocat
