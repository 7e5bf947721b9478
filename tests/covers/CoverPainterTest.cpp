#include "covers/ui/CoverPainter.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace ocat;

namespace {

// 100 pixels per inch at zoom 1: inches read straight as hundreds of pixels.
CoverFrame frame100() { return CoverFrame::at(0, 0, 100, 100, 1); }

QImage whitePage(double widthInches, double heightInches)
{
    QImage image(static_cast<int>(widthInches * 100), static_cast<int>(heightInches * 100),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

CoverStyle style(BodyTextMode mode, const QString& title = QString())
{
    CoverStyle s;
    s.title = title;
    s.mode = mode;
    s.titleFont = defaultCoverFont(14.25, true);
    s.bodyFont = defaultCoverFont(18, false);
    s.titleColor = Qt::red;
    s.bodyColor = Qt::blue;
    s.background = Qt::yellow;
    return s;
}

bool isBlack(const QImage& img, int x, int y) { return img.pixel(x, y) == qRgb(0, 0, 0); }
bool isWhite(const QImage& img, int x, int y) { return img.pixel(x, y) == qRgb(255, 255, 255); }

// Bounding box of the pixels of one colour.
QRect boxOf(const QImage& img, QRgb colour, const QRect& area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixel(x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

int countOf(const QImage& img, QRgb colour, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

Catalog foldersCatalog(int count)
{
    Catalog c;
    std::uint32_t root = c.addFolder(kNoFolder, "C:");
    for (int i = 0; i < count; ++i)
        c.addFolder(root, "folder" + std::to_string(i));
    return c;
}

} // namespace

class CoverPainterTest : public QObject {
    Q_OBJECT
private slots:
    void frontInsertFoldAndCropMarks()
    {
        QImage img = whitePage(cover::kFrontPageWidth, cover::kFrontPageHeight);
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false); // pure colours to find
        BodyLineCache lines;
        drawFrontCover(p, frame100(), style(BodyTextMode::NoText), CoverSource{}, lines);
        p.end();

        // Insert outline on its outermost pixels: x 50..1000, y 50..520.
        for (int y : {50, 200, 520}) {
            QVERIFY(isBlack(img, 50, y));
            QVERIFY(isBlack(img, 1000, y));
        }
        QVERIFY(isWhite(img, 49, 200));
        QVERIFY(isWhite(img, 1001, 200));
        QVERIFY(isBlack(img, 300, 50));
        QVERIFY(isBlack(img, 300, 520));
        QVERIFY(isWhite(img, 300, 521));
        QCOMPARE(img.pixel(51, 200), qRgb(255, 255, 0)); // filled with the cover's colour

        // Fold at 5.25 in: dotted black on white, across the insert and in both margins.
        const QRect foldInside(525, 60, 1, 400);
        QVERIFY(countOf(img, qRgb(0, 0, 0), foldInside) > 100);
        QVERIFY(countOf(img, qRgb(255, 255, 255), foldInside) > 100);
        QCOMPARE(countOf(img, qRgb(255, 255, 0), foldInside), 0);
        QVERIFY(countOf(img, qRgb(0, 0, 0), QRect(525, 0, 1, 40)) > 5);
        QVERIFY(countOf(img, qRgb(0, 0, 0), QRect(525, 531, 1, 39)) > 5);

        // Crop marks: solid, ending 0.1 in short of the insert.
        for (int x : {50, 1000}) {
            QCOMPARE(countOf(img, qRgb(0, 0, 0), QRect(x, 0, 1, 40)), 40);
            QCOMPARE(countOf(img, qRgb(0, 0, 0), QRect(x, 41, 1, 9)), 0);
            QCOMPARE(countOf(img, qRgb(0, 0, 0), QRect(x, 531, 1, 39)), 39);
        }
        for (int y : {50, 520}) {
            QCOMPARE(countOf(img, qRgb(0, 0, 0), QRect(0, y, 40, 1)), 40);
            QCOMPARE(countOf(img, qRgb(0, 0, 0), QRect(41, y, 9, 1)), 0);
            QCOMPARE(countOf(img, qRgb(0, 0, 0), QRect(1011, y, 39, 1)), 39);
        }
        // Nothing else in the margin corners.
        QCOMPARE(countOf(img, qRgb(0, 0, 0), QRect(60, 0, 400, 40)), 0);
    }

    void marksFollowOriginAndZoom()
    {
        // Half size, page corner at (-20, 30): the insert's left edge at
        // trunc(-20 + 50 * 0.5) = 5, its top at trunc(30 + 25) = 55.
        QImage img(600, 400, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false); // pure colours to find
        BodyLineCache lines;
        drawBackCover(p, CoverFrame::at(-20, 30, 100, 100, 0.5), style(BodyTextMode::NoText),
                      SpineJustify::Center, CoverSource{}, lines);
        p.end();
        QVERIFY(isBlack(img, 5, 150));
        QVERIFY(isWhite(img, 4, 150));
        QVERIFY(isBlack(img, 100, 55));
        QVERIFY(isWhite(img, 100, 54));
        // Spine folds at 0.75 in and 6.125 in: x = -20 + 37.5 = 17, -20 + 306.25 = 286.
        QVERIFY(countOf(img, qRgb(0, 0, 0), QRect(17, 60, 1, 200)) > 50);
        QVERIFY(countOf(img, qRgb(0, 0, 0), QRect(286, 60, 1, 200)) > 50);
    }

    void titleCentredOnTheFrontFaceOrAtTheTop()
    {
        const QRect page(0, 0, 1050, 570);
        {
            QImage img = whitePage(cover::kFrontPageWidth, cover::kFrontPageHeight);
            QPainter p(&img);
            p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false); // pure colours to find
            BodyLineCache lines;
            drawFrontCover(p, frame100(), style(BodyTextMode::NoText, QStringLiteral("WWWWWW")),
                           CoverSource{}, lines);
            p.end();
            const QRect box = boxOf(img, qRgb(255, 0, 0), page);
            QVERIFY(!box.isEmpty());
            // Middle of the right panel: x 7.625 in, y 2.85 in.
            QVERIFY2(qAbs(box.center().x() - 762) <= 3, qPrintable(QString::number(box.center().x())));
            QVERIFY2(qAbs(box.center().y() - 285) <= 6, qPrintable(QString::number(box.center().y())));
        }
        {
            QImage img = whitePage(cover::kFrontPageWidth, cover::kFrontPageHeight);
            QPainter p(&img);
            p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false); // pure colours to find
            BodyLineCache lines;
            drawFrontCover(p, frame100(),
                           style(BodyTextMode::RootFolders, QStringLiteral("WWWWWW")),
                           CoverSource{}, lines);
            p.end();
            const QRect box = boxOf(img, qRgb(255, 0, 0), page);
            QVERIFY(qAbs(box.center().x() - 762) <= 3);
            // The title's cell starts 0.1 in inside the top edge.
            QVERIFY2(box.top() >= 60 && box.top() < 75, qPrintable(QString::number(box.top())));
        }
    }

    void spineTitlesRotatedAndJustified()
    {
        struct Case {
            SpineJustify justify;
            const char* name;
        };
        for (const Case& k : {Case{SpineJustify::Top, "top"}, Case{SpineJustify::Bottom, "bottom"},
                              Case{SpineJustify::Center, "center"}}) {
            QImage img = whitePage(cover::kBackPageWidth, cover::kBackPageHeight);
            QPainter p(&img);
            p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false); // pure colours to find
            BodyLineCache lines;
            CoverStyle s = style(BodyTextMode::RootFolders, QStringLiteral("MMMMMiiiii"));
            s.titleFont = defaultCoverFont(10, true);
            drawBackCover(p, frame100(), s, k.justify, CoverSource{}, lines);
            p.end();

            // Left strip x 50..75, right strip x 612..637 (the insert ends at 6.375 in).
            const QRect left = boxOf(img, qRgb(255, 0, 0), QRect(40, 0, 45, 562));
            const QRect right = boxOf(img, qRgb(255, 0, 0), QRect(602, 0, 45, 562));
            QVERIFY2(!left.isEmpty() && !right.isEmpty(), k.name);
            // Nothing red between the spines: no middle title with a body text.
            QCOMPARE(countOf(img, qRgb(255, 0, 0), QRect(100, 0, 490, 562)), 0);
            // Rotated: the text runs along the strip, centred across it.
            QVERIFY2(left.height() > 3 * left.width(), k.name);
            QVERIFY2(right.height() > 3 * right.width(), k.name);
            QVERIFY(qAbs(left.center().x() - 62) <= 3);
            QVERIFY(qAbs(right.center().x() - 625) <= 3);

            // Reading direction: the heavy "M"s come first, at the bottom of
            // the left strip (reads upward) and at the top of the right one.
            auto heavierHalf = [&](const QRect& box) {
                QRect top(box.left(), box.top(), box.width(), box.height() / 2);
                QRect bottom(box.left(), box.top() + box.height() / 2, box.width(),
                             box.height() - box.height() / 2);
                return countOf(img, qRgb(255, 0, 0), bottom) > countOf(img, qRgb(255, 0, 0), top)
                           ? 1
                           : -1;
            };
            QCOMPARE(heavierHalf(left), 1);
            QCOMPARE(heavierHalf(right), -1);

            // Insert from y 50 to 512.5; texts inset by 0.05 in (5 px).
            switch (k.justify) {
            case SpineJustify::Top: // the ends of both texts meet the edges they name
                QVERIFY2(left.top() >= 55 && left.top() < 62, qPrintable(QString::number(left.top())));
                QVERIFY2(right.bottom() <= 507 && right.bottom() > 500,
                         qPrintable(QString::number(right.bottom())));
                break;
            case SpineJustify::Bottom:
                QVERIFY2(left.bottom() <= 507 && left.bottom() > 500,
                         qPrintable(QString::number(left.bottom())));
                QVERIFY2(right.top() >= 55 && right.top() < 62,
                         qPrintable(QString::number(right.top())));
                break;
            case SpineJustify::Center:
                QVERIFY(qAbs(left.center().y() - 281) <= 4);
                QVERIFY(qAbs(right.center().y() - 281) <= 4);
                break;
            }
        }
    }

    void backTitleInTheMiddleOnlyWithoutBody()
    {
        QImage img = whitePage(cover::kBackPageWidth, cover::kBackPageHeight);
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false); // pure colours to find
        BodyLineCache lines;
        drawBackCover(p, frame100(), style(BodyTextMode::NoText, QStringLiteral("WWWW")),
                      SpineJustify::Center, CoverSource{}, lines);
        p.end();
        const QRect middle = boxOf(img, qRgb(255, 0, 0), QRect(100, 0, 490, 562));
        // Centred on the whole insert, spines included: x 3.4375 in, y 2.8125 in.
        QVERIFY(qAbs(middle.center().x() - 343) <= 3);
        QVERIFY(qAbs(middle.center().y() - 281) <= 6);
    }

    void frontBodyFlowsToTheInsidePanel()
    {
        Catalog catalog = foldersCatalog(25);
        CoverSource source{&catalog, {}};
        QImage img = whitePage(cover::kFrontPageWidth, cover::kFrontPageHeight);
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false); // pure colours to find
        BodyLineCache lines;
        drawFrontCover(p, frame100(), style(BodyTextMode::AllFolders, QStringLiteral("T")), source,
                       lines);
        p.end();
        QCOMPARE(lines.lines.size(), 26); // one column: fewer names than the lines offered
        QVERIFY(lines.rebuild);

        const QRgb blue = qRgb(0, 0, 255);
        // First line 0.1 in right of the fold, below the title.
        const QRect right = boxOf(img, blue, QRect(526, 0, 524, 570));
        QVERIFY2(right.left() >= 535 && right.left() < 545, qPrintable(QString::number(right.left())));
        QVERIFY(right.bottom() <= 520);
        // The rest starts again at the top of the inside panel, 0.1 in from its edge.
        const QRect left = boxOf(img, blue, QRect(0, 0, 524, 570));
        QVERIFY(!left.isEmpty());
        QVERIFY2(left.left() >= 60 && left.left() < 70, qPrintable(QString::number(left.left())));
        QVERIFY2(left.top() >= 60 && left.top() < 75, qPrintable(QString::number(left.top())));
    }

    void titlesTooSmallToDrawAreLeftOut()
    {
        // At 3% the titles' sizes truncate to nothing: no title rather than a
        // font of some default size spilling over the tiny page.
        Catalog catalog = foldersCatalog(3);
        CoverSource source{&catalog, {}};
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        BodyLineCache lines;
        const CoverFrame tiny = CoverFrame::at(10, 10, 100, 100, 0.03);
        drawFrontCover(p, tiny, style(BodyTextMode::NoText, QStringLiteral("WWWW")), source, lines);
        drawBackCover(p, tiny, style(BodyTextMode::NoText, QStringLiteral("WWWW")),
                      SpineJustify::Center, source, lines);
        p.end();
        QCOMPARE(countOf(img, qRgb(255, 0, 0), img.rect()), 0);
        QVERIFY(isBlack(img, 11, 11)); // the insert's corner: trunc(10 + 3 * 0.5)
    }

    void defaultFontIsMonospacedWhereverCourierNewIsMissing()
    {
        // Character counts stand for widths only with a fixed-pitch face.
        for (bool bold : {false, true}) {
            const QFont font = defaultCoverFont(18, bold);
            QVERIFY2(QFontInfo(font).fixedPitch(), qPrintable(QFontInfo(font).family()));
            const QFontMetrics fm(font);
            QCOMPARE(fm.horizontalAdvance(QStringLiteral("iiii")), fm.horizontalAdvance(QStringLiteral("MMMM")));
            QCOMPARE(QFontInfo(font).bold(), bold);
        }
    }

    void cachedLinesAreDrawnUntilARebuild()
    {
        Catalog catalog = foldersCatalog(3);
        CoverSource source{&catalog, {}};
        QImage img = whitePage(cover::kBackPageWidth, cover::kBackPageHeight);
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false); // pure colours to find
        BodyLineCache lines;
        lines.lines = {QStringLiteral("kept")};
        lines.rebuild = false;
        drawBackCover(p, frame100(), style(BodyTextMode::AllFolders), SpineJustify::Top, source,
                      lines);
        QCOMPARE(lines.lines, QStringList{QStringLiteral("kept")});
        QVERIFY(lines.rebuild);
        drawBackCover(p, frame100(), style(BodyTextMode::AllFolders), SpineJustify::Top, source,
                      lines);
        QCOMPARE(lines.lines.size(), 4);
    }
};

QTEST_MAIN(CoverPainterTest)
#include "CoverPainterTest.moc"
