/*
 * Exercises ListingView, a scrolling text view that takes raw bytes in chunks through repeated
 * appendLines calls, with finishAppend closing the input. lineText, plainText and selectedText
 * read the text back, and the test checks lineCount against them. The first test mixes line-end
 * styles across chunks. The second decodes each character on its own. The third drives selection
 * with the mouse and keyboard, using a fixed-pitch font so that character cells can be found by
 * arithmetic.
 */
#include "export/ui/ListingView.h"

#include <QClipboard>
#include <QtTest>

using ocat::ListingView;

class ListingViewTest : public QObject {
    Q_OBJECT
private slots:
    void linesAcrossBlocksAndLineEnds()
    {
        ListingView view;
        // The first chunk ends its lines with CRLF; the second uses a bare LF and leaves "last"
        // unterminated. plainText still joins all four lines with CRLF.
        view.appendLines("ab\r\ncd\r\n");
        view.appendLines("ef\nlast");
        view.finishAppend();
        QCOMPARE(view.lineCount(), 4);
        QCOMPARE(view.lineText(1), QStringLiteral("cd"));
        QCOMPARE(view.lineText(2), QStringLiteral("ef"));
        QCOMPARE(view.lineText(3), QStringLiteral("last"));
        QCOMPARE(view.plainText(), QStringLiteral("ab\r\ncd\r\nef\r\nlast"));
        view.clear();
        QCOMPARE(view.lineCount(), 0);
        QCOMPARE(view.plainText(), QString());
        view.selectAll(); // nothing to select
        QVERIFY(!view.hasSelection());
    }

    // Each valid UTF-8 sequence is one character, every other byte a
    // Windows-1252 one, in the same line.
    void mixedEncodingsDecodePerCharacter()
    {
        ListingView view;
        // Expected result traced per byte: a lone 0xE9 becomes é, each two-byte UTF-8 pair becomes
        // é, and 0x80 becomes €.
        view.appendLines("caf\xE9 \xC3\xA9t\xC3\xA9 \x80\r\n");
        QCOMPARE(view.lineText(0), QStringLiteral("caf\u00e9 \u00e9t\u00e9 \u20ac"));
    }

    void mouseSelectsAndKeysCopy()
    {
        ListingView view;
        QFont font(QStringLiteral("Courier"));
        font.setStyleHint(QFont::TypeWriter);
        view.setFont(font);
        view.resize(300, 200);
        view.appendLines("abc\r\ndef\r\nghi\r\n");
        view.finishAppend();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QFontMetrics fm(view.font());
        const int cw = fm.horizontalAdvance(QLatin1Char('a'));
        const int lh = fm.lineSpacing();
        // Maps a character cell to a viewport point: 2 px from the left edge plus one pixel into
        // the column, at the vertical middle of the line. With cw 8 and lh 16, at(1, 0) gives (11,
        // 8).
        auto at = [&](int column, int line) { return QPoint(2 + column * cw + 1, line * lh + lh / 2); };

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at(1, 0));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(2, 2));
        QCOMPARE(view.selectedText(), QStringLiteral("bc\r\ndef\r\ngh"));

        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bc\r\ndef\r\ngh"));

        // A double-click selects the word under the pointer, replacing the earlier three-line
        // range.
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at(0, 1));
        QCOMPARE(view.selectedText(), QStringLiteral("def"));
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view.selectedText(), QStringLiteral("abc\r\ndef\r\nghi"));
    }
};

QTEST_MAIN(ListingViewTest)
#include "ListingViewTest.moc"
