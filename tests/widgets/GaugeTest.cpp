/*
 * Tests the Gauge widget: how progress is clamped into [minValue, maxValue] and turned into a
 * whole percentage, the rules the min and max setters enforce, when a change triggers a paint, and
 * the pixels drawn for each style. Pixel checks use picture(), which renders the gauge into an
 * image without showing it; one check compares that image with a grab of the widget on screen.
 * rangeError turns a refused setter call into its message text.
 */
#include "widgets/Gauge.h"

#include <QtTest>

using ocat::Gauge;
using ocat::GaugeRangeError;

namespace {

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Returning false lets every event go on to the widget; the filter only counts paints.
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Returns an empty string when the setter accepted the value, so a comparison with an expected
// message then fails.
QString rangeError(Gauge& gauge, bool minimum, int value)
{
    try {
        if (minimum)
            gauge.setMinValue(value);
        else
            gauge.setMaxValue(value);
    } catch (const GaugeRangeError& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

} // namespace

class GaugeTest : public QObject {
    Q_OBJECT
private slots:
    void percentageAndClamping_data()
    {
        QTest::addColumn<int>("minValue");
        QTest::addColumn<int>("maxValue");
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("percent");
        // Each row gives the range, the value set, the progress read back after clamping and the
        // expected percentage. "offset range" gives (100-50)*100/(150-50) = 50. "rounded down"
        // gives 2*100/3 = 66.67, truncated to 66. "empty range", with min equal to max, gives 0
        // rather than dividing by zero.
        QTest::newRow("plain") << 0 << 100 << 37 << 37 << 37;
        QTest::newRow("offset range") << 50 << 150 << 100 << 100 << 50;
        QTest::newRow("empty range") << 100 << 100 << 100 << 100 << 0;
        QTest::newRow("above maximum") << 0 << 100 << 1000 << 100 << 100;
        QTest::newRow("below minimum") << 0 << 100 << -5 << 0 << 0;
        QTest::newRow("rounded down") << 0 << 3 << 2 << 2 << 66;
        QTest::newRow("negative range") << -200 << -100 << -150 << -150 << 50;
        // The full range spans 4294967294, more than an int holds, so these rows check that the
        // percentage is computed without overflow: 0 lies halfway and gives 50, the top value
        // gives 100.
        QTest::newRow("full int range") << -2147483647 << 2147483647 << 0 << 0 << 50;
        QTest::newRow("full int range top") << -2147483647 << 2147483647 << 2147483647 << 2147483647 << 100;
    }
    void percentageAndClamping()
    {
        QFETCH(int, minValue);
        QFETCH(int, maxValue);
        QFETCH(int, set);
        Gauge gauge;
        // Widen first so that neither setter refuses on the way.
        if (maxValue > gauge.maxValue())
            gauge.setMaxValue(maxValue);
        gauge.setMinValue(minValue);
        // Setting the maximum after the minimum covers rows whose maximum lies below the default;
        // for the other rows it repeats the same value.
        gauge.setMaxValue(maxValue);
        gauge.setProgress(set);
        QTEST(gauge.progress(), "progress");
        QTEST(gauge.percentDone(), "percent");
    }

    void rangeRules()
    {
        Gauge gauge;
        gauge.setProgress(40);
        // With min 0 and max 100 the messages give the ranges each setter allows; a refused value
        // throws GaugeRangeError and leaves min, max and progress as they were, as the checks that
        // follow show.
        QCOMPARE(rangeError(gauge, true, 200), QStringLiteral("Value must be between -2147483647 and 99"));
        QCOMPARE(rangeError(gauge, false, -1), QStringLiteral("Value must be between 1 and 2147483647"));
        QCOMPARE(gauge.minValue(), 0);
        QCOMPARE(gauge.maxValue(), 100);
        QCOMPARE(gauge.progress(), 40);

        // Zero as a maximum neither throws nor changes anything, so rangeError would return an
        // empty string here.
        gauge.setMaxValue(0); // ignored
        QCOMPARE(gauge.maxValue(), 100);
        // Lowering the maximum below the progress of 40 pulls the progress down to 30.
        gauge.setMaxValue(30);
        QCOMPARE(gauge.progress(), 30);
        gauge.setMinValue(-10);
        gauge.setMaxValue(0); // still ignored, though now within range
        QCOMPARE(gauge.maxValue(), 30);
        gauge.setMinValue(30);
        // Lowering the minimum again leaves the progress at 30.
        gauge.setMinValue(20);
        QCOMPARE(gauge.progress(), 30);
        gauge.setMinValue(30);
        // Minimum and maximum are both 30, an empty range, so the percentage is 0.
        QCOMPARE(gauge.percentDone(), 0);
        // With a minimum of 30 the maximum must exceed it, so 29 is refused and the range starts
        // at 31.
        QCOMPARE(rangeError(gauge, false, 29), QStringLiteral("Value must be between 31 and 2147483647"));
    }

    void progressRepaintsOnlyWhenThePercentageChanges()
    {
        Gauge gauge;
        gauge.setMaxValue(1000);
        gauge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gauge));
        PaintCounter counter;
        gauge.installEventFilter(&counter);
        // The paint count is read right after each call without processing events, so only paints
        // made at once are counted; 5 and 9 of 1000 both round to 0 %.
        gauge.setProgress(5); // still 0 %
        gauge.setProgress(9);
        QCOMPARE(counter.paints, 0);
        gauge.setProgress(10); // 1 %: painted at once, not at the next idle moment
        QCOMPARE(counter.paints, 1);
        gauge.addProgress(1); // 11 of 1000: same percentage, painted anyway
        QCOMPARE(counter.paints, 2);
        // Neither this call nor the fore colour call adds a paint here; changing the back colour
        // paints once.
        gauge.setKind(Gauge::Kind::HorizontalBar); // unchanged value: nothing
        gauge.setForeColor(Qt::black);
        QCOMPARE(counter.paints, 2);
        gauge.setBackColor(Qt::yellow);
        QCOMPARE(counter.paints, 3);
    }

    // The single-border bar 161 x 17 at 50 %: paint rectangle (1, 1, 160, 16),
    // W = 160, filled columns 1 to 79.
    void horizontalBarAtHalf()
    {
        Gauge gauge;
        gauge.resize(161, 17);
        gauge.setForeColor(Qt::blue);
        gauge.setShowText(false);
        gauge.setProgress(50);
        const QImage image = gauge.picture();
        QCOMPARE(image.size(), QSize(161, 17));
        for (int y = 0; y < 17; ++y) {
            for (int x = 0; x < 161; ++x) {
                QRgb expected = qRgb(255, 255, 255);
                // The outermost rows and columns form the black single border; inside it, columns
                // up to 79 are the blue fill and the rest is the white background.
                if (x == 0 || y == 0 || x == 160 || y == 16)
                    expected = qRgb(0, 0, 0);
                else if (x <= 79)
                    expected = qRgb(0, 0, 255);
                // Fails at the first wrong pixel, reporting its coordinates and value in hex,
                // rather than comparing whole images.
                if (image.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(image.pixel(x, y), 0, 16)));
            }
        }

        // The screen shows the same picture.
        gauge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gauge));
        // The grab is converted to RGB32 so that it can be compared with the picture.
        QCOMPARE(gauge.grab().toImage().convertToFormat(QImage::Format_RGB32), image);

        // The text is exclusive-or: every pixel it touches is the inverse of
        // the bar beneath, and it touches both halves of the bar.
        gauge.setShowText(true);
        const QImage withText = gauge.picture();
        int inverted = 0, overFill = 0, overEmpty = 0;
        for (int y = 0; y < 17; ++y) {
            for (int x = 0; x < 161; ++x) {
                // Masking with 0xffffff drops alpha so only colour is compared; XOR with 0xffffff
                // then gives the inverse, e.g. blue 0x0000ff becomes 0xffff00 and white becomes
                // black.
                const QRgb before = image.pixel(x, y) & 0xffffff;
                const QRgb after = withText.pixel(x, y) & 0xffffff;
                if (before == after)
                    continue;
                QVERIFY(x >= 1 && x <= 159 && y >= 1 && y <= 15); // clipped to the paint rectangle
                QCOMPARE(after, before ^ 0xffffffu);
                ++inverted;
                (x <= 79 ? overFill : overEmpty)++;
            }
        }
        QVERIFY(inverted > 0);
        QVERIFY(overFill > 0 && overEmpty > 0);
    }

    void otherStyles()
    {
        const QRgb fore = qRgb(0, 0, 255), back = qRgb(255, 255, 255);
        Gauge gauge;
        gauge.setShowText(false);
        gauge.setForeColor(QColor::fromRgb(fore));

        // A vertical bar without a border at 100 % fills all but the top row.
        gauge.setBorder(Gauge::Border::None);
        // With no border the vertical bar fills from the bottom: at 100 % rows 1 to 49 are filled;
        // at 50 % row 24 is still background while row 27 is filled.
        gauge.setKind(Gauge::Kind::VerticalBar);
        gauge.resize(20, 50);
        gauge.setProgress(100);
        QImage image = gauge.picture();
        QCOMPARE(image.pixel(10, 0), back);
        QCOMPARE(image.pixel(10, 1), fore);
        QCOMPARE(image.pixel(19, 49), fore);
        gauge.setProgress(50);
        image = gauge.picture();
        QCOMPARE(image.pixel(10, 24), back);
        QCOMPARE(image.pixel(10, 27), fore);

        // Pie: empty at 0 %, the right half filled at 50 %.
        gauge.setBorder(Gauge::Border::Single);
        gauge.setKind(Gauge::Kind::Pie);
        // Centre is (50, 50): x 75 lies right of it and x 25 left. At 50 % both right points are
        // filled; at 25 % only the upper one, (75, 30), is. So the fill starts at the top and runs
        // clockwise.
        gauge.resize(101, 101);
        gauge.setProgress(0);
        image = gauge.picture();
        QCOMPARE(image.pixel(75, 50), back);
        QCOMPARE(image.pixel(25, 50), back);
        gauge.setProgress(50);
        image = gauge.picture();
        QCOMPARE(image.pixel(75, 30), fore);
        QCOMPARE(image.pixel(75, 70), fore);
        QCOMPARE(image.pixel(25, 50), back);
        gauge.setProgress(25);
        image = gauge.picture();
        QCOMPARE(image.pixel(75, 30), fore);
        QCOMPARE(image.pixel(75, 70), back);

        // Needle: nothing but the dial at 0 %, upright at 50 %.
        gauge.setKind(Gauge::Kind::Needle);
        gauge.setProgress(0);
        image = gauge.picture();
        QCOMPARE(image.pixel(50, 60), back);
        gauge.setProgress(50);
        image = gauge.picture();
        // At 50 % the needle is upright along column 50, while points ten pixels either side of it
        // at row 60 stay background; at 0 % that column is background at row 60.
        for (int y = 20; y < 95; y += 10)
            QCOMPARE(image.pixel(50, y), fore);
        QCOMPARE(image.pixel(40, 60), back);
        QCOMPARE(image.pixel(60, 60), back);

        // Text style: the back colour and the text only.
        gauge.setKind(Gauge::Kind::Text);
        image = gauge.picture();
        QCOMPARE(image.pixel(5, 5), back);
        // The border is still Single, so the corner pixel is black while the inside shows only the
        // back colour.
        QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
    }
};

QTEST_MAIN(GaugeTest)
#include "GaugeTest.moc"
