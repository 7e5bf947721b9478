/*
 * Drives the cover print window through its child widgets, found by object name, to check zoom to
 * fit, panning limits, each side's own title and printing to PDF. Every test slot gets a new,
 * shown window from init, with dialogs in test mode and the sample catalogue loaded; cleanup
 * destroys it and clears the print-dialog hook so a stub from one test cannot answer in the next.
 * Mouse drags are sent as synchronous events, and printed output is checked by reading the pdfinfo
 * tool's report on the written file.
 */
#include "covers/ui/CoverPrintWindow.h"
#include "widgets/Dialogs.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace ocat;

namespace {

// A root "D:" with eight folders, folder0 to folder7, each holding one file whose size is 1000 *
// (i + 1), so 1000 up to 8000.
Catalog sampleCatalog()
{
    Catalog c;
    std::uint32_t root = c.addFolder(kNoFolder, "D:");
    for (int i = 0; i < 8; ++i) {
        std::uint32_t f = c.addFolder(root, "folder" + std::to_string(i));
        c.addFile(f, 1000.0 * (i + 1), 0, "file" + std::to_string(i));
    }
    return c;
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint pos)
{
    // A release reports no button still held, while press and move report the left button down, so
    // the move counts as a drag.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, w->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    // sendEvent runs the widget's handler before returning, so the origin can be read straight
    // after without waiting.
    QApplication::sendEvent(w, &event);
}

void drag(QWidget* w, QPoint from, QPoint to)
{
    // One move only: the whole offset lands in a single step, so (300, 300) to (310, 300) shifts
    // the origin by exactly 10 unless a page edge stops it.
    sendMouse(w, QEvent::MouseButtonPress, from);
    sendMouse(w, QEvent::MouseMove, to);
    sendMouse(w, QEvent::MouseButtonRelease, to);
}

QString pdfInfo(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    // If pdfinfo cannot be started the output is empty, and the checks on it fail with that empty
    // text printed.
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class CoverPrintWindowTest : public QObject {
    Q_OBJECT
    Catalog m_catalog = sampleCatalog();
    // Declared after m_catalog, so the window, which was given a pointer to the catalogue, is
    // destroyed before it.
    std::unique_ptr<CoverPrintWindow> m_window;

    CoverPrintWindow& window() { return *m_window; }
    // findChild gives null for an unknown name, and the tests dereference the result without a
    // check.
    CoverPreview* preview(const char* name) { return m_window->findChild<CoverPreview*>(QLatin1String(name)); }
    QComboBox* combo(const char* name) { return m_window->findChild<QComboBox*>(QLatin1String(name)); }
    QTabWidget* pages() { return m_window->findChild<QTabWidget*>(QStringLiteral("PageControl1")); }
    QLineEdit* titleEdit() { return m_window->findChild<QLineEdit*>(QStringLiteral("TitleEdit")); }

    // Resizes the window until the front preview has the wanted size.
    void sizePreview(CoverPreview* p, QSize wanted)
    {
        // The room the window spends around the preview; adding it to the wanted size only works
        // if the layout hands all growth to the preview, and QTRY_COMPARE polls because the resize
        // lands through later events.
        const QSize extra = m_window->size() - p->size();
        m_window->resize(wanted + extra);
        QTRY_COMPARE(p->size(), wanted);
    }

    // Logical DPI turns page inches into pixels in the expected values, the same way the window's
    // own zoom is derived.
    double dpiX() const { return m_window->logicalDpiX(); }
    double dpiY() const { return m_window->logicalDpiY(); }

private slots:
    void init()
    {
        // Clearing the recorded messages lets shownMessages count only this test's dialogs.
        Dialogs::reset();
        Dialogs::setTestMode(true);
        m_window = std::make_unique<CoverPrintWindow>();
        // The given name starts out as the title of both sides.
        m_window->prepareForCatalog(&m_catalog, QStringLiteral("Holiday 2026"));
        m_window->setDescriptionSource([] { return QStringLiteral("Edited description"); });
        m_window->show();
        // Widgets only have real sizes once exposed; sizePreview needs them.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        m_window.reset();
        CoverPrintWindow::setPrintDialogForTests({});
    }

    void toFitBothWays()
    {
        CoverPreview* front = preview("FrontImage");
        // Wider than tall: the page's height fills the sheet.
        sizePreview(front, QSize(800, 400));
        // Fit takes the smaller ratio: with 800 by 400, the height ratio 400 / (height in pixels)
        // is the one used.
        QCOMPARE(window().zoom(CoverSide::Front), 400 / (cover::kFrontPageHeight * dpiY()));
        const int pageWidth = static_cast<int>(cover::kFrontPageWidth * dpiX() * window().zoom(CoverSide::Front));
        // Centred with integer halves of the sheet and of the truncated page width.
        QCOMPARE(window().origin(CoverSide::Front).x(), 800 / 2 - pageWidth / 2);
        // Taller than wide: the page's width fills it.
        sizePreview(front, QSize(640, 700));
        QCOMPARE(window().zoom(CoverSide::Front), 640 / (cover::kFrontPageWidth * dpiX()));
        QVERIFY(window().origin(CoverSide::Front).y() > 0);

        // The back page fitted to the height of a sheet barely wider than tall is
        // wider than the sheet: centred with a negative origin, and it drags.
        pages()->setCurrentIndex(1);
        CoverPreview* back = preview("BackImage");
        sizePreview(back, QSize(660, 620));
        const double x0 = window().origin(CoverSide::Back).x();
        // Fitting the back page to the height makes it wider than this sheet, so the centring
        // origin is negative and the page can be panned sideways.
        QVERIFY2(x0 < 0, qPrintable(QString::number(x0)));
        drag(back, QPoint(300, 300), QPoint(310, 300));
        QCOMPARE(window().origin(CoverSide::Back).x(), x0 + 10);
    }

    void panStopsAtThePageEdges()
    {
        CoverPreview* front = preview("FrontImage");
        sizePreview(front, QSize(700, 400));
        // Index 4 of the zoom list is 200%; index 3 is 100%, 1 is 50% and 5 is To Fit.
        combo("ZoomFrontCombo")->setCurrentIndex(4); // 200%: the page is larger both ways
        QCOMPARE(window().zoom(CoverSide::Front), 2.0);
        const QSize page(static_cast<int>(cover::kFrontPageWidth * dpiX() * 2),
                         static_cast<int>(cover::kFrontPageHeight * dpiY() * 2));
        QVERIFY(window().origin(CoverSide::Front).x() < 0);

        drag(front, QPoint(100, 100), QPoint(5000, 5000));
        // Dragging far down-right is clamped: with the page larger than the sheet the origin never
        // goes above zero.
        QCOMPARE(window().origin(CoverSide::Front), QPointF(0, 0)); // left and top edges stop there
        // The part copied while dragging matches a full redraw at the same place,
        // and a settings change redraws there rather than re-centring.
        const QImage dragged = front->image().copy();
        QComboBox* body = combo("BodyTextCombo");
        // Switching the body mode away and back forces a full redraw in the same mode, which must
        // match the image left by the drag.
        body->setCurrentIndex(0);
        body->setCurrentIndex(1);
        QCOMPARE(window().origin(CoverSide::Front), QPointF(0, 0));
        QCOMPARE(front->image(), dragged);

        drag(front, QPoint(500, 300), QPoint(-5000, -5000));
        // The other clamp: the origin stops at sheet minus page, so the page's right and bottom
        // edges meet the preview's.
        QCOMPARE(window().origin(CoverSide::Front),
                 QPointF(700 - page.width(), 400 - page.height()));

        // At To Fit on a wide sheet the page is narrower than it: no sideways move.
        combo("ZoomFrontCombo")->setCurrentIndex(5);
        sizePreview(front, QSize(900, 400));
        const QPointF fitted = window().origin(CoverSide::Front);
        QVERIFY(fitted.x() > 0);
        drag(front, QPoint(100, 100), QPoint(300, 100));
        // A page narrower than the sheet stays centred: a sideways drag leaves the origin
        // unchanged.
        QCOMPARE(window().origin(CoverSide::Front), fitted);
    }

    void zoomChangeRecentresTitleEditKeepsPosition()
    {
        CoverPreview* front = preview("FrontImage");
        sizePreview(front, QSize(700, 400));
        combo("ZoomFrontCombo")->setCurrentIndex(3); // 100%
        drag(front, QPoint(300, 200), QPoint(250, 150));
        const QPointF dragged = window().origin(CoverSide::Front);
        titleEdit()->setText(QStringLiteral("New title"));
        // Editing the title redraws in place without re-centring.
        QCOMPARE(window().origin(CoverSide::Front), dragged);

        combo("ZoomFrontCombo")->setCurrentIndex(1); // 50%
        const QSize page(static_cast<int>(cover::kFrontPageWidth * dpiX() * 0.5),
                         static_cast<int>(cover::kFrontPageHeight * dpiY() * 0.5));
        // A zoom change re-centres: 350 and 200 are half of the 700 by 400 sheet, minus half the
        // truncated page.
        QCOMPARE(window().origin(CoverSide::Front),
                 QPointF(350 - page.width() / 2, 200 - page.height() / 2));
    }

    void eachCoverKeepsItsTitle()
    {
        QCOMPARE(titleEdit()->text(), QStringLiteral("Holiday 2026"));
        titleEdit()->setText(QStringLiteral("Front words"));
        pages()->setCurrentIndex(1);
        QCOMPARE(titleEdit()->text(), QStringLiteral("Holiday 2026"));
        titleEdit()->setText(QStringLiteral("Spine words"));
        pages()->setCurrentIndex(0);
        QCOMPARE(titleEdit()->text(), QStringLiteral("Front words"));
        pages()->setCurrentIndex(1);
        QCOMPARE(titleEdit()->text(), QStringLiteral("Spine words"));

        window().hide();
        window().show();
        QCOMPARE(window().title(CoverSide::Front), QStringLiteral("Front words"));
        QCOMPARE(window().title(CoverSide::Back), QStringLiteral("Spine words"));

        // "CD description" replaces the shown cover's title only.
        window().findChild<QPushButton*>(QStringLiteral("DescriptionButton"))->click();
        QCOMPARE(window().title(CoverSide::Back), QStringLiteral("Edited description"));
        QCOMPARE(window().title(CoverSide::Front), QStringLiteral("Front words"));

        // Justification is offered on the back page only.
        QVERIFY(combo("JustifyCombo")->isEnabled());
        pages()->setCurrentIndex(0);
        QVERIFY(!combo("JustifyCombo")->isEnabled());

        // A newly loaded catalogue resets both titles and shows the front.
        pages()->setCurrentIndex(1);
        // Called while the back is shown: both titles reset and the front becomes active, so the
        // edit shows the new name.
        window().prepareForCatalog(&m_catalog, QStringLiteral("Other disc"));
        QCOMPARE(window().activeSide(), CoverSide::Front);
        QCOMPARE(window().title(CoverSide::Back), QStringLiteral("Other disc"));
        QCOMPARE(titleEdit()->text(), QStringLiteral("Other disc"));
    }

    void printToPdfGivesTwoLandscapePages()
    {
        test::TempDir dir;
        const QString pdf = QString::fromStdString(dir.file("covers.pdf"));
        CoverPreview* front = preview("FrontImage");
        sizePreview(front, QSize(700, 400));
        combo("ZoomFrontCombo")->setCurrentIndex(4);
        drag(front, QPoint(300, 200), QPoint(280, 190));
        const QPointF origin = window().origin(CoverSide::Front);
        const QImage before = front->image().copy();

        // Cancelled: nothing printed.
        CoverPrintWindow::setPrintDialogForTests([](QPrinter&, QWidget*) { return false; });
        // A dialog hook returning false stands for Cancel: no file may appear.
        window().print();
        QVERIFY(!QFile::exists(pdf));

        window().setJobTitleSource([] { return QStringLiteral("Disc 1.cdc"); });
        CoverPrintWindow::setPrintDialogForTests([&](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            // The dialog picks portrait, yet the PDF must come out 842 by 595 points, A4 on its
            // side, so printing sets landscape after the dialog.
            printer.setPageOrientation(QPageLayout::Portrait); // chosen in the dialog
            return true;
        });
        window().print();
        QCOMPARE(window().printer().docName(), QStringLiteral("Disc 1.cdc"));
        const QString info = pdfInfo(pdf);
        // One page for the front cover and one for the back.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("842 x 595")), qPrintable(info)); // A4 landscape
        QCOMPARE(Dialogs::shownMessages().size(), 0);

        // The preview is as it was, and drags as before.
        QCOMPARE(window().origin(CoverSide::Front), origin);
        // Printing must leave the preview's image and origin untouched and dragging working.
        QCOMPARE(front->image(), before);
        drag(front, QPoint(300, 200), QPoint(290, 200));
        QCOMPARE(window().origin(CoverSide::Front), origin + QPointF(-10, 0));

        // A file that cannot be written is reported, not passed off as printed.
        const QString bad = QString::fromStdString(dir.file("missing/folder/x.pdf"));
        CoverPrintWindow::setPrintDialogForTests([&](QPrinter& printer, QWidget*) {
            printer.setOutputFileName(bad);
            return true;
        });
        // The missing folder makes QPainter::begin fail; ignoreMessage also fails the test if that
        // warning never appears.
        QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
        window().print();
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        // The error shown to the user must name the path that failed.
        QVERIFY(Dialogs::shownMessages().at(0).text.contains(bad));
    }
};

// QTEST_MAIN builds the application object the widgets need; the moc include supplies the
// meta-object for the Q_OBJECT class declared in this file.
QTEST_MAIN(CoverPrintWindowTest)
#include "CoverPrintWindowTest.moc"
