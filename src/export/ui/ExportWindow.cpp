/*
 * A modal export dialog with an options panel on top and a preview panel below that is shown or
 * hidden on demand. listingOptions() turns the controls into ListingOptions each time a listing is
 * made. updatePreview() runs generateListing() into the preview through a PreviewSink, which pumps
 * events as lines arrive, so m_generating keeps a second listing, key presses and closing out
 * until the first ends. saveListing() always regenerates the preview and then writes the preview's
 * bytes, so the file matches the current options. setSource() must come before the dialog is
 * shown, because prepareForShow() reads the catalogue's deepest level from it.
 */
#include "export/ui/ExportWindow.h"

#include "catalog/AtomicFile.h"
#include "catalog/TextFormat.h"
#include "export/ui/ListingView.h"
#include "widgets/Dialogs.h"
#include "widgets/EventPump.h"
#include "widgets/Gauge.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ocat {

// Two small arrow buttons that step something up or down; they hold no
// value of their own (the level arrows are not tied to a number range).
class UpDownArrows : public QWidget {
public:
    UpDownArrows(const QString& name, const QString& accessibleName, QWidget* parent) : QWidget(parent)
    {
        setObjectName(name);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Each arrow's accessible name is the shared one plus a translated " up" or " down"
        // suffix, so screen readers can tell the two apart.
        up = makeButton(Qt::UpArrow, QStringLiteral("up"), accessibleName + tr(" up"));
        down = makeButton(Qt::DownArrow, QStringLiteral("down"), accessibleName + tr(" down"));
        layout->addWidget(up);
        layout->addWidget(down);
    }
    QToolButton* up;
    QToolButton* down;

private:
    // Auto-repeat makes a held button emit clicked again and again, so holding an arrow keeps
    // stepping the value.
    QToolButton* makeButton(Qt::ArrowType arrow, const QString& name, const QString& accessible)
    {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setArrowType(arrow);
        b->setAccessibleName(accessible);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus); // the edit beside takes the arrow keys
        b->setFixedSize(16, 11);
        return b;
    }
};

namespace {

// Marked for translation under the dialog's context, so tr(item) in buildOptions finds them. The
// order matters: listingOptions reads index i as (i + 1) * 4 spaces.
const char* const kSpaceItems[] = {QT_TRANSLATE_NOOP("ocat::ExportWindow", "4 spaces"),
                                   QT_TRANSLATE_NOOP("ocat::ExportWindow", "8 spaces"),
                                   QT_TRANSLATE_NOOP("ocat::ExportWindow", "12 spaces")};

// Unavailable lists take the button face, available ones the window colour.
void setListAvailable(QComboBox* list, bool available)
{
    // Both Base and Button are set in every colour group, including Disabled, so a disabled list
    // shows the button face rather than the style's own disabled colours.
    QPalette pal = list->palette();
    const QColor colour = QApplication::palette().color(available ? QPalette::Base : QPalette::Button);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, colour);
        pal.setColor(group, QPalette::Button, colour);
    }
    list->setPalette(pal);
    list->setEnabled(available);
}

// Steps a width edit by one, wrapping from the maximum to the minimum and back.
void stepWidth(QLineEdit* edit, int minimum, int maximum, int delta)
{
    // QString::toInt gives 0 for text that is not a number. Wrapping example with minimum 10 and
    // maximum 100: 100 + 1 gives 101, which becomes 10; 10 - 1 gives 9, which becomes 100.
    int value = edit->text().toInt() + delta;
    if (value > maximum)
        value = minimum;
    if (value < minimum)
        value = maximum;
    edit->setText(QString::number(value));
}

std::string toBytes(const QString& path)
{
    // QFile::encodeName gives the path in the local file-system encoding, which is the byte form
    // AtomicFile takes.
    const QByteArray b = QFile::encodeName(path);
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Receives the listing into the preview and moves the gauge, letting the
// window repaint while a big catalogue is listed.
class PreviewSink : public ListingSink {
public:
    // References only: the view and gauge must outlive the sink, which updatePreview keeps on its
    // stack for one listing.
    PreviewSink(ListingView& view, Gauge& gauge) : m_view(view), m_gauge(gauge) {}
    void write(std::string_view text) override
    {
        // Pumping events here lets the window repaint and react during a long listing, so anything
        // reachable from those events must check m_generating.
        m_view.appendLines(text);
        m_pump.pump();
    }
    void folderStarted(std::uint32_t absoluteIndex) override
    {
        // The gauge takes an int, so the folder index is clamped; its maximum is the folder count,
        // set by updatePreview.
        m_gauge.setProgress(static_cast<int>(std::min<std::uint32_t>(absoluteIndex, INT_MAX)));
        m_pump.pump();
    }

private:
    ListingView& m_view;
    Gauge& m_gauge;
    EventPump m_pump;
};

} // namespace

// The dialog keeps a fixed size; togglePreview switches its height between the collapsed and
// expanded values as the preview panel is hidden or shown.
ExportWindow::ExportWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TExportForm"));
    setWindowTitle(tr("Export"));
    setModal(true);
    setSizeGripEnabled(false);
    // Small type, so every label fits the window's fixed width.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildOptions();
    buildPreview();
    layout->addWidget(m_optionsPanel);
    layout->addWidget(m_previewPanel, 1);
    m_previewPanel->hide();
    setFixedSize(496, kCollapsedHeight);
}

// Builds three side-by-side columns: the visible-files group, the details box above the layout
// tabs, and the buttons. It also wires every control to its handler.
void ExportWindow::buildOptions()
{
    m_optionsPanel = new QWidget(this);
    m_optionsPanel->setObjectName(QStringLiteral("PanelOptions"));
    m_optionsPanel->setFixedHeight(201);
    auto* row = new QHBoxLayout(m_optionsPanel);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);

    // Parented to the dialog at first; adding the box to a layout later moves it under that
    // layout's widget.
    auto check = [this](const char* name, const QString& text, bool on, const QString& hint) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(QString::fromLatin1(name));
        box->setChecked(on);
        box->setToolTip(hint);
        return box;
    };
    // The edits are read-only, so their values change only through the arrow buttons or the Up and
    // Down keys. The dialog filters their key events to catch those keys (see eventFilter).
    auto readOnlyEdit = [this](const char* name, const QString& text, const QString& accessible) {
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        edit->setAccessibleName(accessible);
        edit->setFixedWidth(32);
        edit->installEventFilter(this);
        return edit;
    };

    // Visible files.
    auto* visible = new QGroupBox(tr(" Visible files"), m_optionsPanel);
    visible->setObjectName(QStringLiteral("GroupBox1"));
    auto* v = new QVBoxLayout(visible);
    v->setSpacing(2);
    m_showDirs = check("ShowDirs", tr("Show directories"), true, tr("Show directories in the text file"));
    m_showFiles = check("ShowFiles", tr("Show files"), true, tr("Show files in the text file"));
    m_fullPaths = check("FullPaths", tr("Full pathnames"), false, tr("Display full pathnames of files"));
    v->addWidget(m_showDirs);
    v->addWidget(m_showFiles);
    v->addWidget(m_fullPaths);
    auto* levelRow = new QHBoxLayout;
    auto* levelLabel = new QLabel(tr("Level"), visible);
    levelLabel->setObjectName(QStringLiteral("Label6"));
    // "All" means no level limit; listingOptions turns it into -1.
    m_level = readOnlyEdit("DirRecurseLevel", tr("All"), tr("Level"));
    levelLabel->setBuddy(m_level);
    m_levelArrows = new UpDownArrows(QStringLiteral("DirLevUpDown"), tr("Level"), visible);
    levelRow->addWidget(levelLabel);
    levelRow->addWidget(m_level);
    levelRow->addWidget(m_levelArrows);
    levelRow->addStretch();
    v->addLayout(levelRow);
    m_currentDir =
        check("CurrentDir", tr("Current directory"), false, tr("Start from the current directory shown below"));
    v->addWidget(m_currentDir);
    auto* dirRow = new QHBoxLayout;
    auto* symbol = new QLabel(QStringLiteral("\u21b3"), visible);
    symbol->setObjectName(QStringLiteral("Label1"));
    symbol->setAccessibleName(tr("Current folder"));
    m_currentDirLabel = new QLabel(visible);
    m_currentDirLabel->setObjectName(QStringLiteral("CurrentdirLabel"));
    // Fixed-width type for the current folder, whose text prepareForShow shortens to 28
    // characters.
    m_currentDirLabel->setFont(QFont(QStringLiteral("Courier New")));
    m_currentDirLabel->setAccessibleName(tr("Current folder"));
    dirRow->addWidget(symbol);
    dirRow->addWidget(m_currentDirLabel, 1);
    v->addLayout(dirRow);
    v->addStretch();
    visible->setFixedWidth(170);
    row->addWidget(visible);

    // Details and the two layouts.
    auto* middle = new QVBoxLayout;
    middle->setSpacing(4);
    auto* details = new QGroupBox(tr(" Details "), m_optionsPanel);
    details->setObjectName(QStringLiteral("GroupBox2"));
    auto* d = new QHBoxLayout(details);
    d->setContentsMargins(6, 2, 6, 2);
    m_detailSize = check("DetailSize", tr("Size details"), true, tr("Display size of file"));
    m_detailDate = check("DetailDate", tr("Date details"), true, tr("Display last modified date of file"));
    d->addWidget(m_detailSize);
    d->addWidget(m_detailDate);
    middle->addWidget(details);

    m_format = new QTabWidget(m_optionsPanel);
    m_format->setObjectName(QStringLiteral("FormatPageCtrl"));
    m_format->tabBar()->setAttribute(Qt::WA_Hover); // hot-tracking tabs
    m_format->setAccessibleName(tr("Layout"));

    m_columnsPage = new QWidget;
    m_columnsPage->setObjectName(QStringLiteral("ColumnsPage"));
    auto* grid = new QGridLayout(m_columnsPage);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(1);
    // One row per column width: a label, a read-only edit, its arrows and an optional justify
    // list. The arrows step between the row's minimum and 100, wrapping at either end.
    auto widthRow = [&](int r, const char* editName, const char* arrowsName, const QString& label, int value,
                        const QString& hint, int minimum, QComboBox* justify) {
        auto* l = new QLabel(label, m_columnsPage);
        l->setWordWrap(true);
        QLineEdit* edit = readOnlyEdit(editName, QString::number(value), label);
        edit->setToolTip(hint);
        l->setBuddy(edit);
        auto* arrows = new UpDownArrows(QString::fromLatin1(arrowsName), label, m_columnsPage);
        connect(arrows->up, &QToolButton::clicked, this, [edit, minimum] { stepWidth(edit, minimum, 100, 1); });
        connect(arrows->down, &QToolButton::clicked, this, [edit, minimum] { stepWidth(edit, minimum, 100, -1); });
        // Keeps the row's minimum on the edit so eventFilter steps the Up and Down keys within the
        // same bounds as the arrows.
        edit->setProperty("stepMinimum", minimum);
        grid->addWidget(l, r, 0);
        grid->addWidget(edit, r, 1);
        grid->addWidget(arrows, r, 2);
        if (justify)
            grid->addWidget(justify, r, 3);
        return edit;
    };
    // Item order is Right then Left; listingOptions maps index 1 to Left and any other index to
    // Right.
    auto justifyList = [this](const char* name, const QString& hint) {
        auto* list = new QComboBox(this);
        list->setObjectName(QString::fromLatin1(name));
        list->addItems({tr("Right"), tr("Left")});
        list->setToolTip(hint);
        list->setAccessibleName(hint);
        list->setFixedWidth(56);
        return list;
    };
    m_sizeJustify = justifyList("SizeJustify", tr("Align size"));
    m_dateJustify = justifyList("DateJustify", tr("Align date"));
    auto* justifyLabel = new QLabel(tr("Justify"), m_columnsPage);
    justifyLabel->setAlignment(Qt::AlignCenter);
    grid->addWidget(justifyLabel, 0, 3);
    // Starting values and minimums are 30/0 for the path column, 10/10 for size and 18/16 for
    // date; every width is capped at 100.
    m_pathWidth = widthRow(0, "PathColumnWidth", "PCWUpDown", tr("Pathname column width"), 30,
                           tr("Width of text allocated for pathname column"), 0, nullptr);
    m_sizeWidth = widthRow(1, "SizeColumnWidth", "SCWUpDown", tr("Size column width"), 10,
                           tr("Width of text allocate for size column"), 10, m_sizeJustify);
    m_dateWidth = widthRow(2, "DateColumnWidth", "DCWUpDown", tr("Date column width"), 18,
                           tr("Width of text allocated for date column"), 16, m_dateJustify);
    m_format->addTab(m_columnsPage, tr("Columns"));

    m_customPage = new QWidget;
    m_customPage->setObjectName(QStringLiteral("CustomPage"));
    auto* custom = new QGridLayout(m_customPage);
    custom->setContentsMargins(4, 2, 4, 2);
    m_indentDirs = check("IndentDirs", tr("Indent pathname"), false, tr("Indent lower level directoires"));
    m_dirSpaces = new QComboBox(m_customPage);
    m_dirSpaces->setObjectName(QStringLiteral("NumDirSpacesCombo"));
    m_detailSpaces = new QComboBox(m_customPage);
    m_detailSpaces->setObjectName(QStringLiteral("NumDetailSpacesCombo"));
    // Both lists get the same three space counts; the detail list alone gets a fourth item,
    // "Commas", which listingOptions reads as index 3, a single comma.
    for (const char* item : kSpaceItems) {
        m_dirSpaces->addItem(tr(item));
        m_detailSpaces->addItem(tr(item));
    }
    m_detailSpaces->addItem(tr("Commas"));
    m_dirSpaces->setToolTip(tr("Number of spaces to indent"));
    m_dirSpaces->setAccessibleName(tr("Number of spaces to indent"));
    // Starts unavailable to match the indent box, which starts unchecked; indentChanged switches
    // it with that box.
    setListAvailable(m_dirSpaces, false);
    auto* sepLabel = new QLabel(tr("<-----Details seperation"), m_customPage);
    sepLabel->setObjectName(QStringLiteral("DetailSepLabel"));
    sepLabel->setBuddy(m_detailSpaces);
    m_detailSpaces->setAccessibleName(tr("Details separation"));
    custom->addWidget(m_indentDirs, 0, 0, 1, 2);
    custom->addWidget(m_dirSpaces, 1, 0);
    custom->addWidget(m_detailSpaces, 2, 0);
    custom->addWidget(sepLabel, 2, 1);
    custom->setRowStretch(3, 1);
    m_format->addTab(m_customPage, tr("Custom Layout"));
    middle->addWidget(m_format, 1);
    row->addLayout(middle, 1);

    // Buttons.
    auto* buttons = new QVBoxLayout;
    // With auto-default off, a button does not become the default button merely by taking focus,
    // so Enter does not press it unasked.
    auto button = [this](const char* name, const QString& text, const QString& hint) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        if (!hint.isEmpty())
            b->setToolTip(hint);
        return b;
    };
    m_previewButton = button("PreviewButton", tr("Preview >>"), tr("Show/hide preview"));
    m_ok = button("OK", tr("OK"), {});
    m_close = button("Cancel", tr("Close"), {});
    for (QPushButton* b : {m_previewButton, m_ok, m_close})
        b->setFixedWidth(76);
    buttons->addWidget(m_previewButton);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_close);
    row->addLayout(buttons);

    // Every option change regenerates an automatic preview.
    for (QCheckBox* box : {m_currentDir, m_showDirs, m_showFiles, m_fullPaths})
        connect(box, &QCheckBox::clicked, this, &ExportWindow::autoPreview);
    for (QLineEdit* edit : {m_pathWidth, m_sizeWidth, m_dateWidth, m_level})
        connect(edit, &QLineEdit::textChanged, this, &ExportWindow::autoPreview);
    for (QComboBox* list : {m_sizeJustify, m_dateJustify, m_dirSpaces, m_detailSpaces})
        connect(list, &QComboBox::currentIndexChanged, this, &ExportWindow::autoPreview);
    // The tab page chosen decides the layout (Columns or Custom), so switching tabs is an option
    // change too.
    connect(m_format, &QTabWidget::currentChanged, this, &ExportWindow::autoPreview);
    // These handlers first update which list is available and then call autoPreview themselves.
    connect(m_indentDirs, &QCheckBox::clicked, this, &ExportWindow::indentChanged);
    connect(m_detailSize, &QCheckBox::clicked, this, &ExportWindow::detailsChanged);
    connect(m_detailDate, &QCheckBox::clicked, this, &ExportWindow::detailsChanged);
    // The level arrows go through stepLevel rather than stepWidth, because the level cycles
    // through "All".
    connect(m_levelArrows->up, &QToolButton::clicked, this, [this] { stepLevel(true); });
    connect(m_levelArrows->down, &QToolButton::clicked, this, [this] { stepLevel(false); });
    connect(m_previewButton, &QPushButton::clicked, this, &ExportWindow::togglePreview);
    connect(m_ok, &QPushButton::clicked, this, &ExportWindow::saveListing);
    connect(m_close, &QPushButton::clicked, this, &ExportWindow::reject);
}

// Builds the preview view and its bar. The final fixedFontChanged call gives the view the font
// that matches the box, which starts checked.
void ExportWindow::buildPreview()
{
    m_previewPanel = new QWidget(this);
    m_previewPanel->setObjectName(QStringLiteral("PanelPreview"));
    auto* v = new QVBoxLayout(m_previewPanel);
    v->setContentsMargins(6, 0, 6, 4);
    v->setSpacing(4);
    m_preview = new ListingView(m_previewPanel);
    m_preview->setObjectName(QStringLiteral("PreviewRichEdit"));
    m_preview->setAccessibleName(tr("Preview"));
    v->addWidget(m_preview, 1);

    auto* bar = new QWidget(m_previewPanel);
    bar->setObjectName(QStringLiteral("PanelPreviewOptions"));
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    m_fixed = new QCheckBox(tr("Fixed font size"), bar);
    m_fixed->setObjectName(QStringLiteral("Fixed"));
    m_fixed->setChecked(true);
    m_fixed->setToolTip(tr("Use a fixed font size in preview"));
    m_autoPreview = new QCheckBox(tr("Auto preview"), bar);
    m_autoPreview->setObjectName(QStringLiteral("Autopreview"));
    m_autoPreview->setToolTip(tr("Update preview with every change"));
    m_update = new QPushButton(tr("Update"), bar);
    m_update->setObjectName(QStringLiteral("Update"));
    m_update->setToolTip(tr("Update preview"));
    m_update->setAutoDefault(false);
    m_gauge = new Gauge(bar);
    m_gauge->setObjectName(QStringLiteral("PreivewGauge"));
    m_gauge->setAccessibleName(tr("Preview progress"));
    // The gauge takes the highlight and button colours from the dialog's palette as it is when the
    // gauge is built.
    m_gauge->setForeColor(palette().color(QPalette::Highlight));
    m_gauge->setBackColor(palette().color(QPalette::Button));
    m_gauge->setFixedSize(80, 17);
    m_selectAll = new QPushButton(tr("Select All"), bar);
    m_selectAll->setObjectName(QStringLiteral("SelectAll"));
    m_selectAll->setToolTip(tr("Select all text in preview"));
    m_selectAll->setAutoDefault(false);
    m_copy = new QPushButton(tr("Copy"), bar);
    m_copy->setObjectName(QStringLiteral("CopyToClip"));
    m_copy->setToolTip(tr("Copy selected text from preview"));
    m_copy->setAutoDefault(false);
    for (QPushButton* b : {m_update, m_selectAll, m_copy})
        b->setFixedWidth(64);
    h->addWidget(m_fixed);
    h->addWidget(m_autoPreview);
    h->addWidget(m_update);
    h->addWidget(m_gauge);
    h->addStretch();
    h->addWidget(m_selectAll);
    h->addWidget(m_copy);
    v->addWidget(bar);

    connect(m_fixed, &QCheckBox::clicked, this, &ExportWindow::fixedFontChanged);
    connect(m_update, &QPushButton::clicked, this, &ExportWindow::updatePreview);
    connect(m_selectAll, &QPushButton::clicked, this, &ExportWindow::selectAllPreview);
    connect(m_copy, &QPushButton::clicked, this, &ExportWindow::copyPreview);
    fixedFontChanged();
}

// Only stored; prepareForShow and updatePreview read these values. The catalogue is not owned and
// may be null, in which case nothing is listed.
void ExportWindow::setSource(const Catalog* catalog, std::uint32_t selectedFolder, const QString& searchFolderText)
{
    m_catalog = catalog;
    m_selectedFolder = selectedFolder;
    m_searchFolderText = searchFolderText;
}

// Read from the controls on every call. The indent list's index 0, 1 or 2 gives 4, 8 or 12 spaces;
// for example, detail index 1 gives 8 spaces and index 3 a comma. The line end "\r\n" has two
// bytes, so ListingWriter's plain-columns path, which needs a one-byte end, is never taken for
// these listings.
ListingOptions ExportWindow::listingOptions() const
{
    ListingOptions o;
    o.levelLimit = m_level->text() == tr("All") ? -1 : m_level->text().toInt();
    o.showFolders = m_showDirs->isChecked();
    o.showFiles = m_showFiles->isChecked();
    o.fullPaths = m_fullPaths->isChecked();
    o.layout = m_format->currentWidget() == m_customPage ? ListingOptions::Layout::Custom
                                                         : ListingOptions::Layout::Columns;
    o.sizeDetail = m_detailSize->isChecked();
    o.dateDetail = m_detailDate->isChecked();
    o.pathWidth = m_pathWidth->text().toInt();
    o.sizeWidth = m_sizeWidth->text().toInt();
    o.dateWidth = m_dateWidth->text().toInt();
    o.sizeAlign = m_sizeJustify->currentIndex() == 1 ? ListingOptions::Align::Left : ListingOptions::Align::Right;
    o.dateAlign = m_dateJustify->currentIndex() == 1 ? ListingOptions::Align::Left : ListingOptions::Align::Right;
    o.indent = m_indentDirs->isChecked();
    o.indentStep = (m_dirSpaces->currentIndex() + 1) * 4;
    const int sep = m_detailSpaces->currentIndex();
    o.detailSeparator = sep == 3 ? std::string(",") : std::string(static_cast<std::size_t>(sep + 1) * 4, ' ');
    o.lineEnd = "\r\n";
    // The locale's separators are fetched each time, so a listing uses the system's current
    // settings.
    o.separators = LocaleSeparators::fromSystem();
    return o;
}

// The preview's state is read from the button text, which togglePreview sets to "Preview <<" while
// the panel is shown.
bool ExportWindow::previewShown() const { return m_previewButton->text() == tr("Preview <<"); }

void ExportWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only non-spontaneous shows, which the program makes itself, prepare the dialog; shows that
    // come from the window system, such as a restore, leave it as it was.
    if (!event->spontaneous())
        prepareForShow();
}

// Centres the dialog over the main window and clamps it to that screen's free area. For example,
// with an area from x 0 to 1919 and a width of 496, x is held between 0 and 1424.
void ExportWindow::prepareForShow()
{
    // Centred over the main window, kept on its screen.
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr) {
        const QRect m = main->frameGeometry();
        const QSize own = frameGeometry().size();
        QPoint pos(m.left() + m.width() / 2 - own.width() / 2, m.top() + m.height() / 2 - own.height() / 2);
        if (QScreen* screen = main->screen()) {
            const QRect area = screen->availableGeometry();
            pos.setX(std::max(area.left(), std::min(pos.x(), area.right() + 1 - own.width())));
            pos.setY(std::max(area.top(), std::min(pos.y(), area.bottom() + 1 - own.height())));
        }
        move(pos);
    }
    m_currentDirLabel->setText(QString::fromStdString(shortenText(m_searchFolderText.toStdString(), 28)));
    m_currentDirLabel->setToolTip(m_searchFolderText);
    m_deepestLevel = m_catalog ? m_catalog->deepestLevel() : 0;
    // A level deeper than the catalogue now goes is reset to "All", since the arrows could not
    // reach it.
    if (m_level->text() != tr("All") && m_level->text().toLongLong() > m_deepestLevel) {
        // Counted as one option change with the details below, not two.
        QSignalBlocker block(m_level);
        m_level->setText(tr("All"));
    }
    detailsChanged();
    // The gauge shows 0 of 100 until a listing sets its maximum to the folder count.
    m_gauge->setMaxValue(100);
    m_gauge->setProgress(0);
    m_showDirs->setFocus();
}

void ExportWindow::togglePreview()
{
    // Without a screen, a huge area stands in, so the position clamps below have no effect.
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    if (!previewShown()) {
        // Expanding moves the dialog up 100 pixels, but never above the top of the free area;
        // collapsing moves it back down, kept so its bottom stays on screen.
        move(x(), std::max(area.top(), y() - 100));
        m_previewPanel->show();
        setFixedHeight(kExpandedHeight);
        m_previewButton->setText(tr("Preview <<"));
        // The expanded layout is drawn before the listing starts, because the listing may run a
        // long time.
        repaint();
        fixedFontChanged();
        updatePreview();
    } else {
        m_previewPanel->hide();
        setFixedHeight(kCollapsedHeight);
        int top = y() + 100;
        if (top + kCollapsedHeight > area.bottom() + 1)
            top = area.bottom() + 1 - kCollapsedHeight;
        move(x(), top);
        m_previewButton->setText(tr("Preview >>"));
    }
}

void ExportWindow::updatePreview()
{
    // PreviewSink pumps events, so a click or an automatic preview could call this again
    // mid-listing; the flag turns such calls away.
    if (m_generating)
        return;
    m_generating = true;
    m_update->setText(tr("Cancel"));
    // A listing runs to its end: no option may change under it, and the
    // window takes no commands until it is complete.
    m_optionsPanel->setEnabled(false);
    for (QWidget* control : std::initializer_list<QWidget*>{m_fixed, m_autoPreview, m_update, m_selectAll, m_copy})
        control->setEnabled(false);
    // With no catalogue, or an empty one, the preview is only cleared and finished, leaving it
    // empty.
    m_preview->clear();
    if (m_catalog && !m_catalog->empty()) {
        const auto nodes = static_cast<int>(std::min<std::size_t>(m_catalog->folders().size(), INT_MAX));
        m_gauge->setMaxValue(nodes);
        m_preview->setUpdatesEnabled(false);
        m_preview->viewport()->setCursor(Qt::WaitCursor);
        // The listing starts at the first root, unless "Current directory" is checked and the
        // selected folder is a valid index.
        std::uint32_t start = m_catalog->roots().front();
        if (m_currentDir->isChecked() && m_selectedFolder < m_catalog->folders().size())
            start = m_selectedFolder;
        const ListingOptions options = listingOptions();
        // A generous guess costs only address space: pages never written are never mapped.
        const std::size_t lines = m_catalog->countRecords();
        // Example: 1,000,000 name bytes over 20,000 records gives 50, plus 48, plus (3 + 1) * 12 =
        // 48 for a deepest level of 3, which is 146. The columns layout adds 30 + 10 + 18 = 58,
        // giving 204, and full paths multiply that by 4, giving 816 bytes per line.
        std::size_t lineBytes = m_catalog->names().bytesAllocated() / std::max<std::size_t>(1, lines) + 48 +
                                static_cast<std::size_t>(m_deepestLevel + 1) * 12;
        if (options.layout == ListingOptions::Layout::Columns)
            lineBytes += static_cast<std::size_t>(options.pathWidth + options.sizeWidth + options.dateWidth);
        if (options.fullPaths)
            lineBytes *= 4;
        m_preview->reserve(lines * lineBytes, lines);
        PreviewSink sink(*m_preview, *m_gauge);
        // Runs to the end of the listing; lines reach the view through the sink while it runs.
        generateListing(*m_catalog, start, options, sink);
        m_preview->viewport()->setCursor(Qt::IBeamCursor);
        m_gauge->setProgress(m_gauge->maxValue());
        m_preview->setUpdatesEnabled(true);
    }
    // Called on every path, including an empty listing, so the view is always completed.
    m_preview->finishAppend();
    m_update->setText(tr("Update"));
    m_optionsPanel->setEnabled(true);
    for (QWidget* control : std::initializer_list<QWidget*>{m_fixed, m_autoPreview, m_update, m_selectAll, m_copy})
        control->setEnabled(true);
    m_generating = false;
}

void ExportWindow::autoPreview()
{
    // Runs only when the box is checked and the panel is shown, so option changes made while the
    // panel is hidden generate nothing.
    if (m_autoPreview->isChecked() && previewShown())
        updatePreview();
}

void ExportWindow::indentChanged()
{
    setListAvailable(m_dirSpaces, m_indentDirs->isChecked());
    autoPreview();
}

void ExportWindow::detailsChanged()
{
    setListAvailable(m_detailSpaces, m_detailSize->isChecked() || m_detailDate->isChecked());
    autoPreview();
}

void ExportWindow::fixedFontChanged()
{
    // Starts from the preview's current font, so only the family and style hint change; its size
    // is kept.
    QFont font = m_preview->font();
    if (m_fixed->isChecked()) {
        font.setFamily(QStringLiteral("Courier"));
        font.setStyleHint(QFont::TypeWriter);
    } else {
        font.setFamily(QStringLiteral("MS Sans Serif"));
        font.setStyleHint(QFont::SansSerif);
    }
    m_preview->setFont(font);
}

void ExportWindow::setLevelText(const QString& text) { m_level->setText(text); }

// The level cycles, for example with a deepest level of 3: going up from "All" gives 0, 1, 2, 3
// and then "All"; going down from "All" starts at 3. Every change sets the edit's text, which
// triggers autoPreview.
void ExportWindow::stepLevel(bool up)
{
    const QString all = tr("All");
    const long long deepest = m_deepestLevel;
    const QString text = m_level->text();
    if (text == all) {
        setLevelText(up ? QStringLiteral("0") : QString::number(deepest));
        return;
    }
    const long long next = text.toLongLong() + (up ? 1 : -1);
    setLevelText(next > deepest || next < 0 ? all : QString::number(next));
}

void ExportWindow::saveListing()
{
    const QString fileName = Dialogs::anyFileName(this, tr("Choose Export Filename"), QStringLiteral("."),
                                                  tr("Text file (*.txt)"), QStringLiteral("txt"));
    // An empty name means the file dialog was cancelled.
    if (fileName.isEmpty())
        return;
    // Redraws the dialog now that the file dialog has closed, before the listing starts.
    repaint();
    // The saved listing always follows the current options, shown or not.
    updatePreview();
    // The dialog closes only after a successful write; after a failure it stays open, once the
    // error has been shown.
    if (writeListing(fileName))
        accept();
}

bool ExportWindow::writeListing(const QString& fileName)
{
    // Written beside the old file and renamed over it: a failed save leaves
    // any earlier file as it was instead of deleting it first.
    AtomicFile file(toBytes(fileName));
    // A failed open or a failed commit both lead to the same error message, and the dialog reports
    // false.
    bool written = file.open();
    if (written) {
        file.write(m_preview->bytes());
        written = file.commit();
    }
    if (!written) {
        // The "%s" in the translated text is replaced by the file name by hand.
        QString text = tr("Cannot create file %s");
        text.replace(text.indexOf(QLatin1String("%s")), 2, fileName);
        Dialogs::error(this, text);
    }
    return written;
}

void ExportWindow::selectAllPreview()
{
    m_preview->setFocus();
    // The preview takes focus first, so the selection shows as active.
    m_preview->selectAll();
}

void ExportWindow::copyPreview()
{
    m_preview->copy();
    // A second press copies everything.
    m_preview->selectAll();
}

void ExportWindow::closeEvent(QCloseEvent* event)
{
    // A listing being made runs to its end; the window closes after it.
    if (m_generating) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void ExportWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_generating)
        return;
    // Keys are dropped while a listing runs; that includes Escape, which QDialog would otherwise
    // take as reject.
    QDialog::keyPressEvent(event);
}

// Set on every read-only edit by readOnlyEdit. Only Up and Down on those edits are consumed; every
// other event passes on to QDialog.
bool ExportWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The read-only edits step with the arrow keys, as their arrows do.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            const bool up = key == Qt::Key_Up;
            if (watched == m_level) {
                stepLevel(up);
                return true;
            }
            for (QLineEdit* edit : {m_pathWidth, m_sizeWidth, m_dateWidth}) {
                if (watched == edit) {
                    // Uses the same bounds as the row's arrows: the stored minimum, and 100 at the
                    // top.
                    stepWidth(edit, edit->property("stepMinimum").toInt(), 100, up ? 1 : -1);
                    return true;
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ocat
