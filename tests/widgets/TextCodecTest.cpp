#include "widgets/TextCodec.h"

#include <QtTest>

class TextCodecTest : public QObject {
    Q_OBJECT
private slots:
    void decodesUtf8AndFallsBackToWindows1252()
    {
        // Valid UTF-8 is taken as UTF-8.
        QCOMPARE(ocat::decodeText("\xC3\xA9t\xC3\xA9"), QStringView(u"été").toString());
        // Any invalid sequence: the whole text is Windows-1252, byte by byte.
        QCOMPARE(ocat::decodeText("caf\xE9 \x80 \x93x\x94"), QStringView(u"café € “x”").toString());
        QCOMPARE(ocat::decodeText(std::string_view("a\0b", 3)), QStringView(u"a\0b", 3).toString());
        QCOMPARE(ocat::decodeText({}), QString());
        // Edits go back as UTF-8.
        QCOMPARE(ocat::encodeText(QStringView(u"café €").toString()),
                 std::string("caf\xC3\xA9 \xE2\x82\xAC"));
    }
};

QTEST_MAIN(TextCodecTest)
#include "TextCodecTest.moc"
