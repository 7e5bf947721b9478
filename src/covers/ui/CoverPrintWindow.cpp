/*
 * Runs the print window and its two helper widgets. Each control edits the style of the cover
 * whose tab is shown. The change then calls refresh, which works out zoom, page size and origin,
 * draws into the preview's off-screen image, and asks the widget to repaint from it. Dragging
 * draws the whole page once into a buffer and copies a moving window of it. Both previews share
 * one BodyLineCache: a caller clears `rebuild` only before a redraw that cannot change the body
 * lines, and refresh sets it again after drawing. Printing passes both styles to paintCoverPages.
 */
#include "CoverPrintWindow.h"

#include "widgets/Dialogs.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace ocat {

namespace {

// A function-local static, so every window in the process sees the same override. While it is
// empty, print() opens a real QPrintDialog.
CoverPrintWindow::PrintDialogFunction& printDialogOverride()
{
    static CoverPrintWindow::PrintDialogFunction function;
    return function;
}

// Truncates toward zero rather than rounding: 225.6 becomes 225 and -3.7 becomes -3.
int trunc(double v) { return static_cast<int>(v); }

double pageWidthInches(CoverSide side)
{
    return side == CoverSide::Front ? cover::kFrontPageWidth : cover::kBackPageWidth;
}

double pageHeightInches(CoverSide side)
{
    return side == CoverSide::Front ? cover::kFrontPageHeight : cover::kBackPageHeight;
}

} // namespace

// ---- ColourSquare ----

ColourSquare::ColourSquare(QWidget* parent) : QAbstractButton(parent)
{
    // Matches sizeHint, so layouts never stretch the square.
    setFixedSize(25, 25);
    // Strong focus lets Tab reach the square, and QAbstractButton then turns Space into a click.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ColourSquare::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void ColourSquare::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_colour);
    // The outline takes the palette's highlight colour only while the square has focus.
    p.setPen(hasFocus() ? palette().color(QPalette::Highlight) : QColor(Qt::white));
    // Shrinking by one pixel keeps the right and bottom edges of the one-pixel outline inside the
    // widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- CoverPreview ----

CoverPreview::CoverPreview(double dpiX, double dpiY, QWidget* parent)
    : QWidget(parent), m_dpiX(dpiX), m_dpiY(dpiY)
{
    setToolTip(tr("Click to pan"));
    setCursor(Qt::OpenHandCursor);
    // The image always covers the whole widget, so Qt need not clear the background before each
    // paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
}

void CoverPreview::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // Copies only the exposed rectangle of the image to the same place, so the widget and the
    // image share coordinates.
    p.drawImage(event->rect().topLeft(), m_image, event->rect());
}

void CoverPreview::resizeEvent(QResizeEvent*)
{
    // A resize throws the old drawing away; the window redraws it when `resized` arrives.
    m_image = QImage(size(), QImage::Format_RGB32);
    // Fonts on the preview are sized for the screen's pixels per inch.
    m_image.setDotsPerMeterX(qRound(m_dpiX / 0.0254));
    m_image.setDotsPerMeterY(qRound(m_dpiY / 0.0254));
    m_image.fill(Qt::white);
    emit resized();
}

void CoverPreview::mousePressEvent(QMouseEvent* event)
{
    setCursor(Qt::ClosedHandCursor);
    // Starts a pan in the window; `pressed` always comes before the `dragged` signals that move
    // the page.
    emit pressed(event->position().toPoint());
}

// Mouse tracking is not turned on here, so moves arrive only while a button is held.
void CoverPreview::mouseMoveEvent(QMouseEvent* event) { emit dragged(event->position().toPoint()); }

void CoverPreview::mouseReleaseEvent(QMouseEvent*)
{
    setCursor(Qt::OpenHandCursor);
    emit released();
}

// ---- CoverPrintWindow ----

CoverPrintWindow::CoverPrintWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CoverPrintWindow"));
    setWindowTitle(tr("Print"));
    // Read before buildControls, because each CoverPreview is built with these values.
    m_dpiX = logicalDpiX();
    m_dpiY = logicalDpiY();
    m_separators = LocaleSeparators::fromSystem();

    const QColor text = palette().color(QPalette::WindowText);
    for (Cover* c : {&m_front, &m_back}) {
        // Both covers start with the same fonts and colours; only the body text mode differs
        // below.
        c->style.titleFont = defaultCoverFont(14.25, true); // 19 pixels at 96 per inch
        c->style.bodyFont = defaultCoverFont(18, false);
        c->style.titleColor = text;
        c->style.bodyColor = text;
        c->style.background = Qt::white;
    }
    m_front.side = CoverSide::Front;
    m_front.style.mode = BodyTextMode::RootFolders;
    m_back.side = CoverSide::Back;
    m_back.style.mode = BodyTextMode::NoText;

    // Must come before the size limits, since layout() exists only once buildControls has made it.
    buildControls();
    // 611 x 485 at least, minimum 610 x 157; wider where the system's fonts
    // need more room for the controls than that.
    const int needed = layout()->minimumSize().width();
    setMinimumSize(std::max(610, needed), 157);
    resize(std::max(611, needed), 485);
    // Covers are laid out for landscape pages, and print and setupPrinter set this again before
    // each dialog.
    m_printer.setPageOrientation(QPageLayout::Landscape);
}

CoverPrintWindow::~CoverPrintWindow() = default;

void CoverPrintWindow::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("PanelCOntrols"));
    m_controls->setFixedHeight(105);
    auto* top = new QHBoxLayout(m_controls);
    top->setContentsMargins(0, 0, 0, 0);

    auto* titleBox = new QGroupBox(tr(" Title settings"), m_controls);
    titleBox->setObjectName(QStringLiteral("GroupBox1"));
    auto* titleGrid = new QGridLayout(titleBox);
    m_titleEdit = new QLineEdit(titleBox);
    m_titleEdit->setObjectName(QStringLiteral("TitleEdit"));
    m_titleEdit->setAccessibleName(tr("Cover title"));
    m_titleFontButton = new QPushButton(tr("Font..."), titleBox);
    m_titleFontButton->setObjectName(QStringLiteral("TitleFontButton"));
    m_titleFontButton->setAccessibleName(tr("Title font"));
    m_descriptionButton = new QPushButton(tr("CD description"), titleBox);
    m_descriptionButton->setObjectName(QStringLiteral("DescriptionButton"));
    m_justifyLabel = new QLabel(tr("Justify"), titleBox);
    m_justifyLabel->setObjectName(QStringLiteral("JustifyLabel"));
    m_justifyCombo = new QComboBox(titleBox);
    m_justifyCombo->setObjectName(QStringLiteral("JustifyCombo"));
    // The item order must match SpineJustify, because the index is cast to that enum both here and
    // when drawing.
    m_justifyCombo->addItems({tr("Top"), tr("Bottom"), tr("Center")});
    m_justifyCombo->setCurrentIndex(static_cast<int>(SpineJustify::Center));
    m_justifyCombo->setAccessibleName(tr("Spine title justification"));
    m_justifyLabel->setBuddy(m_justifyCombo);
    titleGrid->addWidget(m_titleEdit, 0, 0, 1, 4);
    titleGrid->addWidget(m_titleFontButton, 1, 0);
    titleGrid->addWidget(m_descriptionButton, 1, 1);
    titleGrid->addWidget(m_justifyLabel, 1, 2, Qt::AlignRight);
    titleGrid->addWidget(m_justifyCombo, 1, 3);

    auto* textBox = new QGroupBox(tr(" Text and Color settings "), m_controls);
    textBox->setObjectName(QStringLiteral("GroupBox2"));
    auto* textGrid = new QGridLayout(textBox);
    m_bodyTextCombo = new QComboBox(textBox);
    m_bodyTextCombo->setObjectName(QStringLiteral("BodyTextCombo"));
    // Same rule: each index is cast to BodyTextMode, so these items must follow that enum's order.
    m_bodyTextCombo->addItems({tr("No Text"), tr("Root folder with size details"),
                               tr("All folders in columns"), tr("All files in columns")});
    m_bodyTextCombo->setAccessibleName(tr("Body text"));
    m_bodyFontButton = new QPushButton(tr("Font..."), textBox);
    m_bodyFontButton->setObjectName(QStringLiteral("FontTextButton"));
    m_bodyFontButton->setAccessibleName(tr("Body text font"));
    auto* colourLabel = new QLabel(tr("Background Colour"), textBox);
    colourLabel->setObjectName(QStringLiteral("Label1"));
    m_front.colourSquare = new ColourSquare(textBox);
    m_front.colourSquare->setObjectName(QStringLiteral("FrontColorBackShape"));
    m_front.colourSquare->setAccessibleName(tr("Front cover background colour"));
    m_back.colourSquare = new ColourSquare(textBox);
    m_back.colourSquare->setObjectName(QStringLiteral("BackColorBackShape"));
    m_back.colourSquare->setAccessibleName(tr("Back cover background colour"));
    colourLabel->setBuddy(m_front.colourSquare);
    textGrid->addWidget(m_bodyTextCombo, 0, 0, 1, 3);
    textGrid->addWidget(m_bodyFontButton, 1, 0);
    textGrid->addWidget(colourLabel, 1, 1, Qt::AlignRight);
    // Both squares share one place; the one of the page shown is visible.
    textGrid->addWidget(m_front.colourSquare, 1, 2);
    // Only one square is visible at a time; showSide and prepareForCatalog swap them.
    textGrid->addWidget(m_back.colourSquare, 1, 2);

    auto* buttons = new QVBoxLayout;
    auto* printButton = new QPushButton(tr("Print"), m_controls);
    printButton->setObjectName(QStringLiteral("Print"));
    auto* setupButton = new QPushButton(tr("Setup"), m_controls);
    setupButton->setObjectName(QStringLiteral("Setup"));
    auto* closeButton = new QPushButton(tr("Close"), m_controls);
    closeButton->setObjectName(QStringLiteral("CloseButton"));
    for (QPushButton* b : {printButton, setupButton, closeButton}) {
        // With no auto-default buttons, pressing Enter in the title edit does not trigger Print.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    // The panel is as narrow as the window may get: buttons take no more room
    // than their texts need.
    for (QGridLayout* grid : {titleGrid, textGrid}) {
        grid->setContentsMargins(6, 4, 6, 4);
        grid->setHorizontalSpacing(6);
    }
    for (QPushButton* b : {m_titleFontButton, m_descriptionButton, m_bodyFontButton, printButton,
                           setupButton, closeButton})
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 16);
    m_justifyLabel->setMinimumWidth(m_justifyLabel->sizeHint().width() + 6);
    m_bodyTextCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_bodyTextCombo->setMinimumContentsLength(16);
    m_justifyCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_justifyCombo->setMinimumContentsLength(6);
    top->addWidget(titleBox, 4);
    top->addWidget(textBox, 3);
    top->addLayout(buttons);
    layout->addWidget(m_controls);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->setDocumentMode(true);
    auto* corner = new QWidget(m_pages);
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 0, 0);
    for (Cover* c : {&m_front, &m_back}) {
        const bool front = c == &m_front;
        c->sheet = new QWidget(m_pages);
        c->sheet->setObjectName(front ? QStringLiteral("FrontSheet") : QStringLiteral("BackSheet"));
        auto* sheetLayout = new QVBoxLayout(c->sheet);
        sheetLayout->setContentsMargins(0, 0, 0, 0);
        c->preview = new CoverPreview(m_dpiX, m_dpiY, c->sheet);
        c->preview->setObjectName(front ? QStringLiteral("FrontImage") : QStringLiteral("BackImage"));
        c->preview->setAccessibleName(front ? tr("Front cover preview") : tr("Back cover preview"));
        sheetLayout->addWidget(c->preview);
        m_pages->addTab(c->sheet, front ? tr("Front cover") : tr("Back cover"));

        c->zoomCombo = new QComboBox(corner);
        c->zoomCombo->setObjectName(front ? QStringLiteral("ZoomFrontCombo")
                                          : QStringLiteral("ZoomBackCombo"));
        c->zoomCombo->setAccessibleName(front ? tr("Front cover zoom") : tr("Back cover zoom"));
        for (int percent : {25, 50, 75, 100, 200})
            c->zoomCombo->addItem(tr("%1%").arg(percent), percent * 0.01);
        c->zoomCombo->addItem(tr("To Fit"), 0.0);
        // The last item, To Fit, is the starting choice.
        c->zoomCombo->setCurrentIndex(c->zoomCombo->count() - 1);
        cornerLayout->addWidget(c->zoomCombo);

        // A copy of the loop variable, so each lambda keeps the cover it was made for.
        Cover* cp = c;
        connect(c->zoomCombo, &QComboBox::currentIndexChanged, this,
                [this, cp] { refresh(cp->side, Recentre::Yes); });
        connect(c->colourSquare, &QAbstractButton::clicked, this, [this, cp] { chooseBackground(*cp); });
        connect(c->preview, &CoverPreview::resized, this, [this, cp] {
            // The hidden tab's preview may also be resized, but it is drawn only once showSide
            // makes it active.
            if (cp->side == activeSide())
                refresh(cp->side, Recentre::Yes);
        });
        connect(c->preview, &CoverPreview::pressed, this, [this, cp](QPoint p) { startPan(*cp, p); });
        connect(c->preview, &CoverPreview::dragged, this, [this, cp](QPoint p) { pan(*cp, p); });
        connect(c->preview, &CoverPreview::released, this, [this] { endPan(); });
    }
    m_pages->setCornerWidget(corner, Qt::TopRightCorner);
    layout->addWidget(m_pages, 1);

    connect(m_titleEdit, &QLineEdit::textChanged, this, &CoverPrintWindow::titleEdited);
    connect(m_descriptionButton, &QPushButton::clicked, this, &CoverPrintWindow::useDescription);
    connect(m_titleFontButton, &QPushButton::clicked, this, &CoverPrintWindow::chooseTitleFont);
    connect(m_bodyFontButton, &QPushButton::clicked, this, &CoverPrintWindow::chooseBodyFont);
    connect(m_bodyTextCombo, &QComboBox::currentIndexChanged, this,
            &CoverPrintWindow::bodyTextChosen);
    connect(m_justifyCombo, &QComboBox::currentIndexChanged, this,
            &CoverPrintWindow::justifyChosen);
    connect(m_pages, &QTabWidget::currentChanged, this,
            [this](int index) { showSide(index == 0 ? CoverSide::Front : CoverSide::Back); });
    connect(printButton, &QPushButton::clicked, this, &CoverPrintWindow::print);
    connect(setupButton, &QPushButton::clicked, this, &CoverPrintWindow::setupPrinter);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    // The controls show the front page's settings until a page is switched.
    QSignalBlocker blockBody(m_bodyTextCombo);
    // The blocker lasts until the function returns, so this index change does not reach
    // bodyTextChosen and trigger a draw before the window is shown.
    m_bodyTextCombo->setCurrentIndex(static_cast<int>(m_front.style.mode));
    m_justifyLabel->setEnabled(false);
    m_justifyCombo->setEnabled(false);
    m_back.colourSquare->hide();
    m_back.zoomCombo->hide();
}

void CoverPrintWindow::prepareForCatalog(const Catalog* catalog, const QString& description)
{
    m_catalog = catalog;
    m_front.style.title = description;
    m_back.style.title = description;
    // A new catalogue changes the body lines, so the next drawing must walk the tree again.
    m_lines.rebuild = true;
    {
        // Only the controls follow; the preview is drawn when the window shows.
        QSignalBlocker blockPages(m_pages);
        // Switching tabs with signals blocked skips showSide, so the controls below are set by
        // hand instead.
        m_pages->setCurrentIndex(0);
    }
    QSignalBlocker blockBody(m_bodyTextCombo);
    m_bodyTextCombo->setCurrentIndex(static_cast<int>(m_front.style.mode));
    m_justifyLabel->setEnabled(false);
    m_justifyCombo->setEnabled(false);
    m_back.colourSquare->hide();
    m_back.zoomCombo->hide();
    m_front.colourSquare->show();
    m_front.zoomCombo->show();
    QSignalBlocker blockTitle(m_titleEdit);
    m_titleEdit->setText(m_front.style.title);
    // showEvent draws once for this catalogue and then clears the flag.
    m_drawOnShow = true;
}

void CoverPrintWindow::setDescriptionSource(std::function<QString()> source)
{
    m_description = std::move(source);
}

void CoverPrintWindow::setJobTitleSource(std::function<QString()> source)
{
    m_jobTitle = std::move(source);
}

void CoverPrintWindow::setPrintDialogForTests(PrintDialogFunction function)
{
    printDialogOverride() = std::move(function);
}

CoverSide CoverPrintWindow::activeSide() const
{
    // Index 1 is the back tab; every other index counts as the front.
    return m_pages->currentIndex() == 1 ? CoverSide::Back : CoverSide::Front;
}

double CoverPrintWindow::zoom(CoverSide side) const { return cover(side).zoom; }
QPointF CoverPrintWindow::origin(CoverSide side) const { return cover(side).origin; }
QString CoverPrintWindow::title(CoverSide side) const { return cover(side).style.title; }
const CoverStyle& CoverPrintWindow::style(CoverSide side) const { return cover(side).style; }

CoverSource CoverPrintWindow::source() const { return CoverSource{m_catalog, m_separators}; }

double CoverPrintWindow::zoomFor(const Cover& c) const
{
    // A fixed zoom comes straight from the combo's item data; 0 means To Fit.
    const double fixed = c.zoomCombo->currentData().toDouble();
    if (fixed > 0)
        return fixed;
    // To Fit: the page's width in a sheet taller than wide, else its height.
    const QSize sheet = c.preview->size();
    if (sheet.height() > sheet.width())
        return sheet.width() / (pageWidthInches(c.side) * m_dpiX);
    return sheet.height() / (pageHeightInches(c.side) * m_dpiY);
}

QSize CoverPrintWindow::pageSizeAt(const Cover& c, double zoom) const
{
    // Pixels are truncated: 4.7 inches at 96 per inch and zoom 0.5 gives 225.6, so 225.
    return {trunc(pageWidthInches(c.side) * m_dpiX * zoom),
            trunc(pageHeightInches(c.side) * m_dpiY * zoom)};
}

void CoverPrintWindow::draw(QPainter& painter, Cover& c, const CoverFrame& frame)
{
    // The back cover's justification is read from the combo even while another tab is active, and
    // both sides use the shared line cache.
    if (c.side == CoverSide::Front)
        drawFrontCover(painter, frame, c.style, source(), m_lines);
    else
        drawBackCover(painter, frame, c.style,
                      static_cast<SpineJustify>(m_justifyCombo->currentIndex()), source(), m_lines);
}

void CoverPrintWindow::refresh(CoverSide side, Recentre recentre)
{
    Cover& c = cover(side);
    c.zoom = zoomFor(c);
    c.pageSize = pageSizeAt(c, c.zoom);
    if (recentre == Recentre::Yes) {
        const QSize sheet = c.preview->size();
        // Integer halves centre the page, and a page larger than the sheet gets a negative origin:
        // sheet 600 and page 900 give 300 - 450 = -150.
        c.origin = QPointF(sheet.width() / 2 - c.pageSize.width() / 2,
                           sheet.height() / 2 - c.pageSize.height() / 2);
    }
    QImage& image = c.preview->image();
    // The image is null until the preview's first resize, and then there is nothing to draw into
    // yet.
    if (!image.isNull()) {
        image.fill(Qt::white);
        QPainter painter(&image);
        draw(painter, c, CoverFrame::at(c.origin.x(), c.origin.y(), m_dpiX, m_dpiY, c.zoom));
    }
    // Set after drawing, so the next drawing walks the tree unless its caller clears the flag
    // first.
    m_lines.rebuild = true;
    c.preview->update();
}

void CoverPrintWindow::showSide(CoverSide side)
{
    // Ends any drag first, so a buffer drawn for one cover is never copied onto the other.
    endPan();
    Cover& c = cover(side);
    Cover& other = cover(side == CoverSide::Front ? CoverSide::Back : CoverSide::Front);
    {
        // Blocked so that showing the stored mode does not write it back and redraw.
        QSignalBlocker blockBody(m_bodyTextCombo);
        m_bodyTextCombo->setCurrentIndex(static_cast<int>(c.style.mode));
    }
    // The justification belongs to the back cover's spines.
    m_justifyLabel->setEnabled(side == CoverSide::Back);
    m_justifyCombo->setEnabled(side == CoverSide::Back);
    other.colourSquare->hide();
    other.zoomCombo->hide();
    c.colourSquare->show();
    c.zoomCombo->show();
    {
        // Blocked so that the text change does not reach titleEdited and overwrite the title.
        QSignalBlocker blockTitle(m_titleEdit);
        m_titleEdit->setText(c.style.title);
    }
    // Switching tabs always recentres, which discards the page's previous pan position.
    refresh(side, Recentre::Yes);
}

void CoverPrintWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred over the main window, and kept on its screen.
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
        const QRect main = owner->frameGeometry();
        const QSize own = frameGeometry().size();
        int left = main.left() + main.width() / 2 - own.width() / 2;
        int top = main.top() + main.height() / 2 - own.height() / 2;
        if (QScreen* screen = owner->screen()) {
            const QRect area = screen->availableGeometry();
            // right() is one less than left + width, hence the +1. An area from 0 to 1919 with a
            // 611-wide window clamps left 1500 to 1309.
            left = std::max(area.left(), std::min(left, area.right() + 1 - own.width()));
            top = std::max(area.top(), std::min(top, area.bottom() + 1 - own.height()));
        }
        move(left, top);
    }
    // Later shows keep the last drawing and its pan position.
    if (m_drawOnShow)
        refreshActive(Recentre::Yes);
    m_drawOnShow = false;
}

// ---- Panning ----

void CoverPrintWindow::startPan(Cover& c, QPoint pos)
{
    m_panning = true;
    c.panLast = pos;
    // Recomputed at the current zoom, because pan() clamps the origin against this size.
    c.pageSize = pageSizeAt(c, c.zoom);
    // The whole page once, so that each move only copies a part of it.
    m_panBuffer = QImage(c.pageSize.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // Same resolution as the preview image, so fonts come out the same size in the buffer as in
    // the preview.
    m_panBuffer.setDotsPerMeterX(c.preview->image().dotsPerMeterX());
    m_panBuffer.setDotsPerMeterY(c.preview->image().dotsPerMeterY());
    m_panBuffer.fill(Qt::white);
    // A pan cannot change the body lines, so the lines from the last drawing are reused.
    m_lines.rebuild = false;
    QPainter painter(&m_panBuffer);
    // Drawn with its corner at 0, 0; pan() places the buffer with the origin offset.
    draw(painter, c, CoverFrame::at(0, 0, m_dpiX, m_dpiY, c.zoom));
}

void CoverPrintWindow::pan(Cover& c, QPoint pos)
{
    // Ignores moves once endPan has run, for example after a tab switch in the middle of a drag.
    if (!m_panning || m_panBuffer.isNull())
        return;
    const QSize sheet = c.preview->size();
    const QSize page = c.pageSize;
    // A direction in which the page is smaller than the sheet never moves;
    // otherwise neither of the page's edges may come inside the sheet.
    auto move = [](double origin, int delta, int sheetSize, int pageSize) {
        if (pageSize < sheetSize)
            return origin;
        const double moved = origin + delta;
        if (moved >= 0)
            return 0.0;
        if (sheetSize >= pageSize + moved)
            return static_cast<double>(sheetSize - pageSize);
        return moved;
    };
    c.origin.setX(move(c.origin.x(), pos.x() - c.panLast.x(), sheet.width(), page.width()));
    c.origin.setY(move(c.origin.y(), pos.y() - c.panLast.y(), sheet.height(), page.height()));
    c.panLast = pos;

    QImage& image = c.preview->image();
    const int ox = trunc(c.origin.x());
    const int oy = trunc(c.origin.y());
    // With a negative origin the copy starts inside the buffer at (-ox, -oy); with a positive one
    // it starts at the buffer's corner.
    const QRect source =
        QRect(std::max(0, -ox), std::max(0, -oy), image.width(), image.height())
            .intersected(m_panBuffer.rect());
    QPainter painter(&image);
    // Areas the copy does not reach keep what refresh last painted there.
    painter.drawImage(QPoint(std::max(0, ox), std::max(0, oy)), m_panBuffer, source);
    // The painter must finish with the image before the widget repaints from it.
    painter.end();
    c.preview->update();
}

void CoverPrintWindow::endPan()
{
    m_panning = false;
    // Frees the full-page buffer; pan() ignores moves until the next press.
    m_panBuffer = QImage();
}

// ---- Settings ----

void CoverPrintWindow::titleEdited(const QString& text)
{
    active().style.title = text;
    // A title cannot change the body lines, so typing reuses them instead of walking the tree on
    // each key.
    m_lines.rebuild = false;
    // No recentring, so typing keeps the page where the user dragged it.
    refreshActive(Recentre::No);
}

void CoverPrintWindow::useDescription()
{
    // setText reaches titleEdited only if the text really changes; with no source set, the title
    // becomes empty.
    m_titleEdit->setText(m_description ? m_description() : QString());
    m_titleEdit->setFocus();
}

void CoverPrintWindow::chooseTitleFont() { chooseFont(active().style.titleFont, false); }

void CoverPrintWindow::chooseBodyFont() { chooseFont(active().style.bodyFont, true); }

void CoverPrintWindow::chooseFont(QFont& font, bool monospaced)
{
    // Qt's own dialog is needed, since findChild can only find the button box inside that widget
    // dialog and not in a native one.
    QFontDialog dialog(font, this);
    QFontDialog::FontDialogOptions options =
        QFontDialog::DontUseNativeDialog | QFontDialog::ScalableFonts;
    if (monospaced)
        options |= QFontDialog::MonospacedFonts; // a count of characters stands for a width
    dialog.setOptions(options);
    // An Apply button shows a choice on the preview without closing the dialog.
    if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
        QPushButton* apply = box->addButton(QDialogButtonBox::Apply);
        // The reference captures stay valid because `font` and `dialog` outlive exec(), which runs
        // the only loop in which Apply can be clicked.
        connect(apply, &QPushButton::clicked, this, [this, &font, &dialog] {
            font = dialog.currentFont();
            refreshActive(Recentre::No);
        });
    }
    // On Cancel the font keeps whatever Apply last set, and the refresh below shows that.
    if (dialog.exec() == QDialog::Accepted)
        font = dialog.selectedFont();
    refreshActive(Recentre::No);
}

void CoverPrintWindow::bodyTextChosen(int index)
{
    // The combo reports -1 when it has no current item.
    if (index < 0)
        return;
    // No cache flag is cleared here, because a new mode changes the body lines.
    active().style.mode = static_cast<BodyTextMode>(index);
    refreshActive(Recentre::No);
}

void CoverPrintWindow::chooseBackground(Cover& c)
{
    const QColor chosen = QColorDialog::getColor(c.colourSquare->colour(), this,
                                                 tr("Background Colour"));
    // The colour dialog returns an invalid colour when cancelled, which leaves the cover
    // unchanged.
    if (chosen.isValid()) {
        c.colourSquare->setColour(chosen);
        c.style.background = chosen;
    }
    refresh(c.side, Recentre::No);
}

void CoverPrintWindow::justifyChosen()
{
    // Justification moves only the spine titles, so the body lines are reused.
    m_lines.rebuild = false;
    // Always the back cover, because the combo is enabled only while that tab is shown.
    refresh(CoverSide::Back, Recentre::No);
}

// ---- Printing ----

void CoverPrintWindow::setupPrinter()
{
    // Set first, so the setup dialog opens on a landscape page.
    m_printer.setPageOrientation(QPageLayout::Landscape);
    QPageSetupDialog dialog(&m_printer, this);
    dialog.exec();
}

void CoverPrintWindow::print()
{
    // A pending drag would otherwise keep its page buffer through the modal dialog.
    endPan();
    m_printer.setPageOrientation(QPageLayout::Landscape);
    bool accepted = false;
    if (printDialogOverride()) {
        // A test function takes the place of the dialog; returning false acts like Cancel.
        accepted = printDialogOverride()(m_printer, this);
    } else {
        QPrintDialog dialog(&m_printer, this);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted)
        return;

    // Landscape whatever the dialogs chose; the copies are the dialog's.
    m_printer.setPageOrientation(QPageLayout::Landscape);
    QString jobTitle = m_jobTitle ? m_jobTitle() : QString();
    if (jobTitle.isEmpty())
        jobTitle = m_front.style.title.isEmpty() ? tr("Covers") : m_front.style.title;
    m_printer.setDocName(jobTitle);
    // A PDF file gets the page corner as origin, as `ocat covers` writes it;
    // a printer draws from the corner of its printable area.
    const bool toFile = m_printer.outputFormat() == QPrinter::PdfFormat;
    // Full-page mode with zero margins puts the PDF's origin at the page corner.
    m_printer.setFullPage(toFile);
    if (toFile)
        m_printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);

    const SpineJustify justify = static_cast<SpineJustify>(m_justifyCombo->currentIndex());
    // paintCoverPages builds the body lines itself, so the previews' cache plays no part in
    // printing.
    if (!paintCoverPages(m_printer, m_front.style, m_back.style, justify, source())) {
        // Never let a lost job look like a printed one.
        Dialogs::error(this, toFile ? tr("Cannot create file %1").arg(m_printer.outputFileName())
                                    : tr("The covers could not be printed."));
    }
}

} // namespace ocat
