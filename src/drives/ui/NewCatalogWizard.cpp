#include "NewCatalogWizard.h"

#include "widgets/Dialogs.h"
#include "widgets/EventPump.h"
#include "widgets/TextCodec.h"

#include <QApplication>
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

namespace ocat {

namespace {

QString nextCaption() { return QStringLiteral("Next"); }
QString finishCaption() { return QStringLiteral("Finish"); }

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

std::string bytesOf(const QVariant& v) { return v.toByteArray().toStdString(); }

} // namespace

// Feeds the scan's status line and keeps the window alive through the
// shared event pump, so Cancel and the activity bar work during a scan.
class NewCatalogWizard::Observer : public ScanObserver {
public:
    explicit Observer(NewCatalogWizard& wizard) : m_wizard(wizard) {}

    bool stopRequested() const override { return m_wizard.m_stopRequested; }
    void status(std::string_view path) override
    {
        m_latest.assign(path);
        m_fresh = true;
    }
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

NewCatalogWizard::NewCatalogWizard(NewCatalogHost& host, const SystemView& system, QWidget* parent)
    : QDialog(parent), m_host(host), m_system(system)
{
    setWindowTitle(QStringLiteral("New CD Catalog Wizard"));
    setObjectName(QStringLiteral("NewWizForm"));

    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("WizTab"));

    // Page 1: the drive list.
    auto* page1 = new QWidget;
    page1->setObjectName(QStringLiteral("Page1"));
    m_driveList = new QListWidget;
    m_driveList->setObjectName(QStringLiteral("DriveList"));
    m_driveList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_driveList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_refreshButton = new QPushButton(QStringLiteral("Refresh"));
    m_refreshButton->setObjectName(QStringLiteral("RefreshButton"));
    m_folderButton = new QPushButton(QStringLiteral("Folder..."));
    m_folderButton->setObjectName(QStringLiteral("FolderButton"));
    m_folderButton->setToolTip(QStringLiteral("Add a folder to catalog like a drive"));
    auto* page1Buttons = new QVBoxLayout;
    page1Buttons->addWidget(m_refreshButton);
    page1Buttons->addWidget(m_folderButton);
    page1Buttons->addStretch();
    auto* page1Body = new QHBoxLayout;
    page1Body->addWidget(m_driveList, 1);
    page1Body->addLayout(page1Buttons);
    auto* page1Layout = new QVBoxLayout(page1);
    page1Layout->addWidget(heading(QStringLiteral("Select the drive you want to catalog")));
    page1Layout->addLayout(page1Body, 1);

    // Page 2: file name and description.
    auto* page2 = new QWidget;
    page2->setObjectName(QStringLiteral("Page2"));
    m_nameEdit = new QLineEdit;
    m_nameEdit->setObjectName(QStringLiteral("Nameedit"));
    m_nameEdit->setReadOnly(true);
    m_nameEdit->setFocusPolicy(Qt::NoFocus);
    {
        QPalette p = m_nameEdit->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        m_nameEdit->setPalette(p);
    }
    m_browseButton = new QPushButton(QStringLiteral("..."));
    m_browseButton->setObjectName(QStringLiteral("Browse"));
    m_browseButton->setToolTip(QStringLiteral("Choose the catalogue file"));
    m_browseButton->setFixedWidth(
        m_browseButton->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    m_descriptionEdit = new QLineEdit;
    m_descriptionEdit->setObjectName(QStringLiteral("Descriptionedit"));
    m_descriptionEdit->installEventFilter(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_nameEdit, 1);
    nameRow->addWidget(m_browseButton);
    auto* nameLabel = new QLabel(QStringLiteral("File Name"));
    auto* descriptionLabel = new QLabel(QStringLiteral("Description"));
    descriptionLabel->setBuddy(m_descriptionEdit);
    auto* page2Layout = new QVBoxLayout(page2);
    page2Layout->addWidget(heading(QStringLiteral("Type in a name and description")));
    page2Layout->addWidget(nameLabel);
    page2Layout->addLayout(nameRow);
    page2Layout->addWidget(descriptionLabel);
    page2Layout->addWidget(m_descriptionEdit);
    page2Layout->addStretch();

    // Page 3: activity bar and status line.
    auto* page3 = new QWidget;
    page3->setObjectName(QStringLiteral("Page3"));
    m_activityBar = new QProgressBar;
    m_activityBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_activityBar->setRange(0, 100);
    m_activityBar->setValue(0);
    m_activityBar->setTextVisible(false);
    m_statusLine = new QLabel;
    m_statusLine->setObjectName(QStringLiteral("StatusBar1"));
    m_statusLine->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_statusLine->setTextFormat(Qt::PlainText);
    // Long paths must not widen the window.
    m_statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* page3Layout = new QVBoxLayout(page3);
    page3Layout->addWidget(heading(QStringLiteral("Reading Drive")));
    page3Layout->addStretch();
    page3Layout->addWidget(m_activityBar);
    page3Layout->addStretch();
    page3Layout->addWidget(m_statusLine);

    m_pages->addWidget(page1);
    m_pages->addWidget(page2);
    m_pages->addWidget(page3);

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_cancelButton->setObjectName(QStringLiteral("Cancel"));
    m_backButton = new QPushButton(QStringLiteral("Back"));
    m_backButton->setObjectName(QStringLiteral("Back"));
    m_nextButton = new QPushButton(nextCaption());
    m_nextButton->setObjectName(QStringLiteral("Next"));
    for (QPushButton* b :
         {m_refreshButton, m_folderButton, m_browseButton, m_cancelButton, m_backButton})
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

    m_timer = new QTimer(this);
    m_timer->setInterval(100);

    connect(m_refreshButton, &QPushButton::clicked, this, &NewCatalogWizard::refreshButtonClick);
    connect(m_folderButton, &QPushButton::clicked, this, &NewCatalogWizard::folderButtonClick);
    connect(m_driveList, &QListWidget::itemSelectionChanged, this,
            &NewCatalogWizard::driveListChange);
    connect(m_driveList, &QListWidget::itemDoubleClicked, this,
            &NewCatalogWizard::driveListDblClick);
    connect(m_nameEdit, &QLineEdit::textChanged, this, &NewCatalogWizard::nameeditChange);
    connect(m_browseButton, &QPushButton::clicked, this, &NewCatalogWizard::browseClick);
    connect(m_nextButton, &QPushButton::clicked, this, &NewCatalogWizard::nextClick);
    connect(m_backButton, &QPushButton::clicked, this, &NewCatalogWizard::backClick);
    connect(m_cancelButton, &QPushButton::clicked, this, &NewCatalogWizard::cancelClick);
    connect(m_timer, &QTimer::timeout, this, &NewCatalogWizard::timerTick);
}

NewCatalogWizard::~NewCatalogWizard() = default;

int NewCatalogWizard::currentPage() const { return m_pages->currentIndex(); }

void NewCatalogWizard::showPage(Page page) { m_pages->setCurrentIndex(page); }

void NewCatalogWizard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        formShow();
}

void NewCatalogWizard::formShow()
{
    showPage(ChooseDrive);
    m_backButton->setEnabled(false);
    m_nextButton->setText(nextCaption());
    m_nameEdit->clear();
    m_descriptionEdit->clear();
    m_statusLine->clear();
    m_activityBar->setValue(0);
    m_stopRequested = false;
    m_finished = false;
    m_pickedFolders.clear();
    page1Show();
}

// ---- Page 1: drives ---------------------------------------------------------

void NewCatalogWizard::page1Show()
{
    m_backButton->setEnabled(false);
    m_driveList->setFocus();
    m_driveList->clear();
    for (const DriveEntry& drive : listDrives(m_system))
        addDriveRow(drive);
    // Folders picked in this run stay listed across refreshes.
    for (const DriveEntry& folder : m_pickedFolders)
        addDriveRow(folder);
    m_driveList->setCurrentItem(nullptr);
    m_driveList->clearSelection();
    driveListChange();
}

void NewCatalogWizard::addDriveRow(const DriveEntry& drive)
{
    auto* item = new QListWidgetItem(iconFor(drive.icon, style()), decodeText(driveCaption(drive)));
    item->setData(RootRole, QByteArray::fromStdString(drive.root));
    item->setData(LabelRole, QByteArray::fromStdString(drive.label));
    item->setData(IconRole, static_cast<int>(drive.icon));
    m_driveList->addItem(item);
}

void NewCatalogWizard::refreshButtonClick() { page1Show(); }

void NewCatalogWizard::folderButtonClick()
{
    QString start =
        m_pickedFolders.empty() ? QDir::homePath() : decodeText(m_pickedFolders.back().root);
    QString folder =
        Dialogs::existingDirectory(this, QStringLiteral("Select a Folder to Catalog"), start);
    if (folder.isEmpty())
        return;
    std::string path = QDir::cleanPath(folder).toStdString();
    DriveEntry entry = folderEntry(m_system, path);
    auto known = std::find_if(m_pickedFolders.begin(), m_pickedFolders.end(),
                              [&](const DriveEntry& d) { return d.root == path; });
    if (known == m_pickedFolders.end()) {
        m_pickedFolders.push_back(entry);
        addDriveRow(entry);
    }
    for (int row = 0; row < m_driveList->count(); ++row) {
        QListWidgetItem* item = m_driveList->item(row);
        if (item->data(IconRole).toInt() == static_cast<int>(DriveIcon::Folder) &&
            bytesOf(item->data(RootRole)) == path) {
            m_driveList->setCurrentItem(item);
            item->setSelected(true);
        }
    }
}

void NewCatalogWizard::driveListChange()
{
    const auto selected = m_driveList->selectedItems();
    if (selected.isEmpty()) {
        m_nextButton->setEnabled(false);
        return;
    }
    m_nextButton->setEnabled(true);
    m_descriptionEdit->setText(decodeText(bytesOf(selected.first()->data(LabelRole))));
}

void NewCatalogWizard::driveListDblClick()
{
    if (!m_driveList->selectedItems().isEmpty())
        nextClick();
}

// ---- Page 2: name and description -------------------------------------------

void NewCatalogWizard::page2Show()
{
    m_backButton->setEnabled(true);
    m_nextButton->setText(nextCaption());
    m_nextButton->setEnabled(!m_nameEdit->text().isEmpty());
    m_descriptionEdit->setFocus();
    if (m_nameEdit->text().isEmpty())
        browseClick(); // the file dialog opens as soon as the page first shows
}

void NewCatalogWizard::nameeditChange()
{
    if (currentPage() == Naming)
        m_nextButton->setEnabled(!m_nameEdit->text().isEmpty());
}

void NewCatalogWizard::browseClick()
{
    QString path = Dialogs::saveFileName(
        this, QStringLiteral("Selected File Name"), m_host.lastNewCatalogFolder(),
        QStringLiteral("CD Catalog (*.cdc)"), QStringLiteral("cdc"));
    if (path.isEmpty()) {
        if (m_nameEdit->text().isEmpty())
            cancelClick();
        return;
    }
    m_host.setLastNewCatalogFolder(QFileInfo(path).absolutePath());
    m_nameEdit->setText(path);
    m_nameEdit->setCursorPosition(static_cast<int>(path.size()));
}

bool NewCatalogWizard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_descriptionEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter in the description starts reading, like Next.
            if (m_nextButton->isEnabled())
                nextClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Buttons -----------------------------------------------------------------

void NewCatalogWizard::nextClick()
{
    switch (currentPage()) {
    case ChooseDrive:
        if (m_driveList->selectedItems().isEmpty())
            return;
        showPage(Naming);
        page2Show();
        return;
    case Naming:
        if (m_nameEdit->text().isEmpty() || m_scanning)
            return;
        readDrive();
        return;
    case Reading:
        finish();
        return;
    }
}

void NewCatalogWizard::backClick()
{
    switch (currentPage()) {
    case Naming:
        showPage(ChooseDrive);
        page1Show();
        return;
    case Reading:
        if (m_scanning)
            return;
        showPage(Naming);
        m_host.discardCatalog();
        m_nextButton->setText(nextCaption());
        page2Show();
        return;
    default:
        return;
    }
}

void NewCatalogWizard::cancelClick()
{
    m_stopRequested = true;
    // During a scan the walk sees the request and unwinds; readDrive() then
    // discards the tree and closes. The tree must not change under the walk.
    if (m_scanning)
        return;
    m_host.discardCatalog();
    closeWizard(QDialog::Rejected);
}

void NewCatalogWizard::reject()
{
    if (m_finished || m_stopRequested) {
        QDialog::reject();
        return;
    }
    // The close box or Escape cancel, also in the middle of a scan: reading
    // on only to throw the tree away would keep the user waiting for nothing.
    cancelClick();
}

void NewCatalogWizard::closeWizard(int result) { QDialog::done(result); }

// ---- Page 3: reading -----------------------------------------------------------

void NewCatalogWizard::timerTick()
{
    int v = m_activityBar->value();
    m_activityBar->setValue(v >= 100 ? 0 : v + 5);
}

void NewCatalogWizard::readDrive()
{
    showPage(Reading);
    m_backButton->setEnabled(false);
    m_nextButton->setEnabled(false);
    m_timer->start();
    scanDrive();
    m_timer->stop();
    m_activityBar->setValue(0);

    if (m_stopRequested) {
        m_host.discardCatalog();
        closeWizard(QDialog::Rejected);
        return;
    }
    Catalog& catalog = m_host.catalog();
    catalog.sortTree();
    m_host.showScannedCatalog(m_descriptionEdit->text());
    m_nextButton->setText(finishCaption());
    m_nextButton->setEnabled(true);
    m_backButton->setEnabled(true);
    m_nextButton->setFocus();
}

void NewCatalogWizard::scanDrive()
{
    const auto selected = m_driveList->selectedItems();
    std::string root =
        selected.isEmpty() ? std::string() : bytesOf(selected.first()->data(RootRole));
    Catalog& catalog = m_host.catalog();
    m_host.catalogAboutToChange();
    catalog.clear();
    catalog.description = encodeText(m_descriptionEdit->text());
    m_statusLine->clear();
    m_scanning = true;
    Observer observer(*this);
    m_scanner.scan(root, root, catalog, &observer);
    m_scanning = false;
    m_statusLine->setText(QStringLiteral("Finished"));
}

void NewCatalogWizard::finish()
{
    if (m_nextButton->text() != finishCaption() || !m_nextButton->isEnabled())
        return;
    if (!m_host.checkCatalogList())
        return;
    const QString path = m_nameEdit->text();
    m_host.addCatalogEntry(path);
    // An existing file of that name is not deleted first: the save replaces
    // it atomically, so a failed save leaves the old catalogue in place.
    m_finished = true;
    closeWizard(QDialog::Accepted);
    hide();
    QCoreApplication::processEvents(); // let the main window repaint before the save
    m_host.saveNewCatalog(path);
}

} // namespace ocat
