/*
 * Builds the fixed-size about dialog from absolute pixel positions, then widens the feedback panel
 * and the window where the desktop font makes the panel's three lines wider than the base layout
 * allows. The constructor measures the labels before anything to their right or below is placed,
 * so the panel, licence text and OK button all follow the measured width. Each showing started by
 * the program is centred over the parent's top-level window, kept on its screen by placement, and
 * gives the focus to OK. The link and buttons hand their work to the help functions.
 */
#include "AboutWindow.h"

#include "BuildInfo.h"
#include "Help.h"
#include "LinkLabel.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace ocat {

namespace {

// The classic layout: picture at the left, icon and name at the top, a
// framed panel of three lines, OK at the top right, Help and Web Site in
// the bottom row. Positions in pixels of the client area.
constexpr int kClientWidth = 478;
constexpr int kClientHeight = 279;
constexpr int kColumn = 112; // left edge of everything right of the picture
constexpr int kPanelWidth = 361;
constexpr int kPanelTop = 56;
// Minimum panel height; 3 * lineHeight + 6 takes over when taller, e.g. 15-pixel lines give 51.
constexpr int kPanelHeight = 49;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

// Each widget gets an object name; showEvent finds the OK button again by its name "OK".
QLabel* plainLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText); // keeps the two spaces after a full stop
    return label;
}

QPushButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

AboutWindow::AboutWindow(QWidget* mainWindow) : QDialog(mainWindow)
{
    setObjectName(QStringLiteral("TAboutForm"));
    setWindowTitle(tr("About orvane Catalog v%1").arg(QStringLiteral(OCAT_VERSION_SHORT)));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(QPixmap(QStringLiteral(":/about/picture.png")));
    // Fixed box for the picture, whatever size the image has.
    picture->setGeometry(8, 8, 99, 197);
    picture->setAccessibleName(tr("Orvane Catalog picture"));

    auto* banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("BannerImage"));
    banner->setPixmap(QPixmap(QStringLiteral(":/about/icon32.png")));
    banner->setGeometry(kColumn, 8, 32, 32);
    banner->setAccessibleName(tr("Orvane Catalog icon"));

    QLabel* name = plainLabel(tr("orvane Catalog v%1").arg(QStringLiteral(OCAT_VERSION_SHORT)),
                              "Label1", this);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    // The name is 1.4 times the dialog font; its height is measured later to centre it beside the
    // 32-pixel icon.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    name->setFont(nameFont);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(2);
    panel->setAccessibleName(tr("Feedback"));
    QLabel* line1 = plainLabel(tr("Orvane Software values your feedback.  Please send all bug"),
                               "Label3", panel);
    QLabel* line2 =
        plainLabel(tr("reports and ideas for improvements / features to:"), "Label4", panel);
    // Clicking the address runs writeFeedback, which opens a mailto link to the same address the
    // tooltip shows.
    auto* address = new LinkLabel(help::feedbackAddress(), panel);
    address->setObjectName(QStringLiteral("Label5"));
    address->setTextFormat(Qt::PlainText);
    address->setAccessibleName(tr("Feedback e-mail address"));
    address->setToolTip(QStringLiteral("mailto:") + help::feedbackAddress());
    connect(address, &LinkLabel::clicked, this, &AboutWindow::writeFeedback);

    // Three bold lines of 12-pixel text; where the desktop's font runs wider
    // than the panel was drawn for, the panel and the window grow with it
    // instead of cutting the text off.
    QFont panelFont = font();
    panelFont.setPixelSize(12);
    panelFont.setBold(true);
    int lineHeight = 0;
    int textWidth = 0;
    // The cast gives the list one element type, since LinkLabel derives from QLabel. adjustSize
    // fits each label to its text in the panel font, so the loop can take the tallest height and
    // the widest width.
    for (QLabel* l : {line1, line2, static_cast<QLabel*>(address)}) {
        l->setFont(panelFont);
        l->adjustSize();
        lineHeight = std::max(lineHeight, l->height());
        textWidth = std::max(textWidth, l->width());
    }
    // The extra 16 leaves 8 pixels either side, matching the x of 8 the labels are moved to. With
    // text 370 wide the panel is 386, and the window becomes max(478, 112 + 386 + 5) = 503.
    const int panelWidth = std::max(kPanelWidth, textWidth + 16);
    const int panelHeight = std::max(kPanelHeight, 3 * lineHeight + 6);
    panel->setGeometry(kColumn, kPanelTop, panelWidth, panelHeight);
    // Centres the three lines vertically: a 49-pixel panel with 14-pixel lines starts them at (49
    // - 42) / 2 = 3.
    int y = (panelHeight - 3 * lineHeight) / 2;
    for (QLabel* l : {line1, line2, static_cast<QLabel*>(address)}) {
        l->move(8, y);
        y += lineHeight;
    }

    const int width = std::max(kClientWidth, kColumn + panelWidth + 5);
    name->adjustSize();
    // Placed 40 pixels right of the icon's left edge and centred on its 32 rows; a name taller
    // than 32 starts above y = 8.
    name->move(kColumn + 40, 8 + (32 - name->height()) / 2);

    auto* licence = plainLabel(
        tr("Version %1. Free software under the GNU General Public License, version 3 or "
           "later; it comes with no warranty.")
            .arg(QStringLiteral(OCAT_VERSION)),
        "LicenceLabel", this);
    licence->setWordWrap(true);
    // Sits 12 pixels below the panel's measured bottom and takes the panel's width, so it moves
    // and widens with it; the text wraps inside 60 rows.
    licence->setGeometry(kColumn, kPanelTop + panelHeight + 12, panelWidth, 60);
    licence->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The client height never changes, so the bottom row stays at 279 - 25 - 8 = 246.
    const int buttonRow = kClientHeight - kButtonHeight - 8;
    QPushButton* ok = button(tr("OK"), "OK", this);
    // Right-aligned to the computed width, so OK follows a widened window.
    ok->setGeometry(width - kButtonWidth - 8, 8, kButtonWidth, kButtonHeight);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    QPushButton* helpButton = button(tr("Help"), "Help", this);
    helpButton->setGeometry(kColumn, buttonRow, kButtonWidth, kButtonHeight);
    connect(helpButton, &QPushButton::clicked, this, [this] { help::showHelp(this); });
    QPushButton* site = button(tr("Web Site"), "WebSite", this);
    site->setGeometry(kColumn + kButtonWidth + 8, buttonRow, kButtonWidth, kButtonHeight);
    connect(site, &QPushButton::clicked, this, &AboutWindow::openWebSite);

    setFixedSize(width, kClientHeight);
    ok->setFocus();
}

// Centres by halving both sizes, e.g. a frame at (100, 100) sized 800 by 600 and a 478 by 279
// window give (261, 261). Each axis is then checked once: a start before the screen edge moves to
// that edge, otherwise an end past the far edge pulls the start back by the overhang.
QPoint AboutWindow::placement(const QRect& mainFrame, const QSize& ownSize, const QRect& screen)
{
    int left = mainFrame.left() + mainFrame.width() / 2 - ownSize.width() / 2;
    int top = mainFrame.top() + mainFrame.height() / 2 - ownSize.height() / 2;
    if (left < screen.left())
        left = screen.left();
    else if (left + ownSize.width() > screen.left() + screen.width())
        left = screen.left() + screen.width() - ownSize.width();
    if (top < screen.top())
        top = screen.top();
    else if (top + ownSize.height() > screen.top() + screen.height())
        top = screen.top() + screen.height() - ownSize.height();
    return {left, top};
}

void AboutWindow::showEvent(QShowEvent* event)
{
    // The parent's top-level window, so a nested parent still centres the dialog over the whole
    // main window.
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    // Only showings the program asks for are moved; spontaneous ones from the window system keep
    // the position they have.
    if (main && !event->spontaneous()) {
        QScreen* screen = main->screen();
        // Without a screen, a 1024 by 768 area stands in for the clamp.
        QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        move(placement(main->frameGeometry(), frameGeometry().size(), area));
        findChild<QPushButton*>(QStringLiteral("OK"))->setFocus();
    }
    QDialog::showEvent(event);
}

// openLink shows the "Can't open" error itself when the desktop cannot open the address.
void AboutWindow::openWebSite()
{
    const QUrl site = help::webSite();
    help::openLink(this, site, tr("Can't open %1.").arg(site.toString()));
}

void AboutWindow::writeFeedback()
{
    const QString link = QStringLiteral("mailto:") + help::feedbackAddress();
    help::openLink(this, QUrl(link), tr("Can't open %1.").arg(link));
}

} // namespace ocat
