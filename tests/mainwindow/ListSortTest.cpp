/*
 * Tests the free functions behind every sortable list. sortModeAfterClick turns a header caption
 * into the next sort mode. Key builders (nameKey, textKey, dateKey, dateTextKey) feed comparison
 * functions to sortOrder, which sorts a vector of row indices and keeps ties in their input order.
 * The pairwise compareNames and compareTexts are checked against their key forms, including under
 * the process locale, and the name order is checked for consistency over every triple of a
 * generated name set. The suite needs no QApplication.
 */
#include "mainwindow/ListSort.h"
#include "catalog/DateTime.h"

#include <QtTest>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ocat;

namespace {

QString S(const char* utf8) { return QString::fromUtf8(utf8); }

// Builds a QStringList from UTF-8 literals for the data-driven rows.
QStringList names(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

QStringList toList(const std::vector<std::string>& v)
{
    QStringList out;
    // Passes the explicit length so the conversion does not stop at an embedded NUL.
    for (const auto& s : v)
        out << QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    return out;
}

std::vector<std::string> fromList(const QStringList& l)
{
    std::vector<std::string> out;
    for (const auto& s : l)
        out.push_back(s.toUtf8().toStdString());
    return out;
}

// Sorts names through the same path the models use (keys + stable sort).
std::vector<std::string> sortNames(std::vector<std::string> names, bool descending)
{
    std::vector<NameKey> keys;
    for (const auto& n : names)
        keys.push_back(nameKey(n));
    // order starts as the identity permutation. sortOrder permutes the indices using the key at
    // each index, so out lists the names in sorted order.
    std::vector<std::uint32_t> order(names.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // descending reverses the comparison, and names with equal keys stay in their input order
    // either way.
    sortOrder(order, keys, descending, compareNameKeys);
    std::vector<std::string> out;
    for (auto i : order)
        out.push_back(names[i]);
    return out;
}

// Encodes calendar fields with zero seconds into the stored date value.
double at(int y, int mo, int d, int h, int mi)
{
    return encodeDateTime(CalendarTime{y, mo, d, h, mi, 0, 0});
}

} // namespace

class ListSortTest : public QObject {
    Q_OBJECT
private slots:
    void columnClick_data()
    {
        // Modes come in pairs in caption order Name, Size, Modified, Folder, Catalog, with the
        // even member ascending and the odd member descending.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("expected");
        // Clicking the current caption flips between its two modes. Any other caption starts at
        // its ascending mode, as the date-descending row shows by going from 5 to 2.
        QTest::newRow("fresh list, Name reverses") << 0 << S("Name") << 1;
        QTest::newRow("Name again") << 1 << S("Name") << 0;
        QTest::newRow("Size after Name") << 0 << S("Size") << 2;
        QTest::newRow("Size again") << 2 << S("Size") << 3;
        QTest::newRow("Size from descending") << 3 << S("Size") << 2;
        QTest::newRow("Size from date desc") << 5 << S("Size") << 2;
        QTest::newRow("Modified") << 1 << S("Modified") << 4;
        QTest::newRow("Modified again") << 4 << S("Modified") << 5;
        QTest::newRow("Folder") << 0 << S("Folder") << 6;
        QTest::newRow("Folder again") << 6 << S("Folder") << 7;
        QTest::newRow("Catalog") << 7 << S("Catalog") << 8;
        QTest::newRow("Catalog again") << 9 << S("Catalog") << 8;
        // A caption must match exactly: the wrong case, an unknown word, a trailing space or an
        // empty caption leaves the mode unchanged.
        QTest::newRow("case matters") << 3 << S("name") << 3;
        QTest::newRow("unknown caption") << 5 << S("Type") << 5;
        QTest::newRow("trailing space") << 2 << S("Size ") << 2;
        QTest::newRow("empty caption") << 8 << S("") << 8;
    }
    void columnClick()
    {
        QFETCH(int, mode);
        QFETCH(QString, caption);
        QFETCH(int, expected);
        QCOMPARE(sortModeAfterClick(mode, caption.toStdString()), expected);
    }

    void modesAndArrows()
    {
        QCOMPARE(sortCaption(smNameDesc), std::string_view("Name"));
        QCOMPARE(sortCaption(smSizeAsc), std::string_view("Size"));
        QCOMPARE(sortCaption(smDateDesc), std::string_view("Modified"));
        QCOMPARE(sortCaption(smFolderAsc), std::string_view("Folder"));
        QCOMPARE(sortCaption(smCatalogDesc), std::string_view("Catalog"));
        // A mode out of range, above or below, gives an empty caption and is not descending.
        QVERIFY(sortCaption(10).empty());
        QVERIFY(sortCaption(-1).empty());
        QVERIFY(!isDescending(smNameAsc));
        QVERIFY(isDescending(smCatalogDesc));
        QVERIFY(!isDescending(11));
    }

    void nameOrder_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("ascending");
        // Names whose stem is all digits compare by numeric value against each other.
        QTest::newRow("numeric stems")
            << names({"10.txt", "9.txt", "100.txt"}) << names({"9.txt", "10.txt", "100.txt"});
        QTest::newRow("text and number fall back to collation")
            << names({"abc.txt", "10.txt"}) << names({"10.txt", "abc.txt"});
        // A stem that starts with a letter compares as text, so "a10" precedes "a9".
        QTest::newRow("letters before digits are text")
            << names({"a9.cdc", "a10.cdc"}) << names({"a10.cdc", "a9.cdc"});
        // Numbers beyond 32 bits and beyond ten digits still compare by magnitude: 4294967295 <
        // 4294967296 < the twenty-digit stem.
        QTest::newRow("beyond 32 bits and ten digits")
            << names({"99999999999999999999.txt", "4294967296.txt", "4294967295.txt", "5.txt"})
            << names({"5.txt", "4294967295.txt", "4294967296.txt", "99999999999999999999.txt"});
        // 007, 7 and 7 have equal values, so collation of the whole name decides: 007.txt, 7.doc,
        // 7.txt.
        QTest::newRow("equal numbers by text") << names({"7.txt", "007.txt", "6.txt", "7.doc"})
                                               << names({"6.txt", "007.txt", "7.doc", "7.txt"});
        // Names of at most four characters never take the numeric path, so "10" precedes "9" as
        // text.
        QTest::newRow("four characters or fewer are text")
            << names({"9", "10", "1.txt"}) << names({"1.txt", "10", "9"});
        // "5.tx€" is five characters but seven bytes in UTF-8. It counts as five, takes the
        // numeric path and sorts before 10.
        QTest::newRow("stem counted in characters")
            << names({"10.txt", "5.tx\u20ac"}) << names({"5.tx\u20ac", "10.txt"});
        // In the program's starting locale, uppercase B precedes lowercase a.
        QTest::newRow("case-sensitive")
            << names({"b.txt", "B.txt", "a.txt"}) << names({"B.txt", "a.txt", "b.txt"});
    }
    void nameOrder()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, ascending);
        // The descending run must be the exact reverse of the ascending one. This holds because no
        // two names in a row compare equal.
        QCOMPARE(toList(sortNames(fromList(input), false)), ascending);
        QStringList descending(ascending.rbegin(), ascending.rend());
        QCOMPARE(toList(sortNames(fromList(input), true)), descending);
    }

    // The pairwise rule mixes numeric and text comparison; the order must still
    // be a strict weak ordering over any set of names, or sorts misbehave.
    void nameOrderIsConsistent()
    {
        // The stems mix digits, leading zeros, the empty stem, a sign, a decimal point, letters of
        // both cases, a lone non-ASCII byte and a twelve-digit number. Crossed with four endings
        // they give 64 names.
        const std::vector<std::string> stems{"9",  "10",  "1a",   "0",           "00", "a",
                                             "A",  "",    "1",    "9z",          "01", "x10",
                                             "-1", "1.5", "\xe9", "123456789012"};
        const std::vector<std::string> exts{".txt", ".doc", "", "xyz"};
        std::vector<std::string> names;
        for (const auto& s : stems)
            for (const auto& e : exts)
                names.push_back(s + e);
        const auto n = names.size();
        // Each pairwise result is computed once, so the loops below only index this table.
        std::vector<int> cmp(n * n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                cmp[i * n + j] = compareNames(names[i], names[j]);
        for (std::size_t i = 0; i < n; ++i) {
            // Reflexive: every name compares equal to itself.
            QCOMPARE(cmp[i * n + i], 0);
            for (std::size_t j = 0; j < n; ++j) {
                // Swapping the arguments must negate the result exactly, magnitude included.
                QCOMPARE(cmp[i * n + j], -cmp[j * n + i]);
                for (std::size_t k = 0; k < n; ++k) {
                    // Transitivity of "not greater": i ≤ j and j ≤ k with i > k is a
                    // contradiction. Every one of the 64³ triples is checked.
                    if (cmp[i * n + j] <= 0 && cmp[j * n + k] <= 0 && cmp[i * n + k] > 0)
                        QFAIL(qPrintable(QStringLiteral("not transitive: %1 %2 %3")
                                             .arg(QString::fromStdString(names[i]),
                                                  QString::fromStdString(names[j]),
                                                  QString::fromStdString(names[k]))));
                }
            }
        }
    }

    // Sorting with collation keys gives the same order as pairwise collation,
    // under whatever locale the test runs in.
    void collationKeysAgreeWithCollate()
    {
        // Switches to the environment's locale so that collation follows it. The locale is set
        // back to "C" at the end so later tests are unaffected.
        std::setlocale(LC_ALL, "");
        // The list includes UTF-8 and single-byte accented names, digit stems, an empty name, and
        // two names that differ only after an embedded NUL.
        const std::vector<std::string> names{"b.txt",
                                             "B.txt",
                                             "a b.txt",
                                             "ab.txt",
                                             "\xc3\xa9t\xc3\xa9.txt",
                                             "etc.txt",
                                             "\xe9t\xe9.txt",
                                             "10.txt",
                                             "9.txt",
                                             "1a.txt",
                                             "_x.txt",
                                             "",
                                             "0",
                                             std::string("a\0b", 3),
                                             "a",
                                             std::string("a\0c", 3),
                                             "Z.txt",
                                             "z"};
        CollationArena arena;
        for (const auto& a : names) {
            for (const auto& b : names) {
                // For every ordered pair, comparing the keys must give the same result as
                // comparing the names directly, ties included.
                QCOMPARE(compareNameKeys(nameKey(a, &arena), nameKey(b, &arena)),
                         compareNames(a, b));
                QCOMPARE(compareTextKeys(textKey(a, &arena), textKey(b, &arena)),
                         compareTexts(a, b));
            }
        }
        std::setlocale(LC_ALL, "C");
    }

    void sizeOrder()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> sizes{4294967296.0, 0.0, nan, 1e20, 1.0, -0.0, 4294967295.0};
        std::vector<std::uint32_t> order{0, 1, 2, 3, 4, 5, 6};
        sortOrder(order, sizes, false, compareSizes);
        // NaN first; 0 and -0 equal and kept in list order; then by value beyond 32 bits.
        QCOMPARE(order, (std::vector<std::uint32_t>{2, 1, 5, 4, 6, 0, 3}));
        // Descending puts 1e20 first and NaN last. 0 and -0 are still equal, so they stay in list
        // order, index 1 before 5.
        sortOrder(order, sizes, true, compareSizes);
        QCOMPARE(order, (std::vector<std::uint32_t>{3, 0, 6, 4, 1, 5, 2}));
    }

    void dateOrder()
    {
        // Differences of one minute are ordered both across a day boundary and within a day.
        QVERIFY(compareDateKeys(dateKey(at(1999, 12, 31, 23, 59)), dateKey(at(2000, 1, 1, 0, 0))) <
                0);
        QVERIFY(compareDateKeys(dateKey(at(2001, 5, 5, 9, 30)), dateKey(at(2001, 5, 5, 10, 0))) <
                0);
        QVERIFY(compareDateKeys(dateKey(at(2001, 5, 5, 10, 1)), dateKey(at(2001, 5, 5, 10, 0))) >
                0);
        QCOMPARE(compareDateKeys(dateKey(at(2001, 5, 5, 10, 0)), dateKey(at(2001, 5, 5, 10, 0))),
                 0);
        // Before 1899-12-30 the fraction is still the time of day: -1.25 is
        // 29 Dec 06:00, -1.75 is 29 Dec 18:00.
        QVERIFY(compareDateKeys(dateKey(-1.25), dateKey(-1.75)) < 0);
        QVERIFY(compareDateKeys(dateKey(-1.75), dateKey(0.0)) < 0);
        // Values that show no date sort first and never break the order.
        QVERIFY(!dateKey(std::nan("")));
        QVERIFY(!dateKey(1e12));
        // An empty key sorts before any real key, even a very early one, and two empty keys
        // compare equal.
        QVERIFY(compareDateKeys(dateKey(1e12), dateKey(-600000.0)) < 0);
        QCOMPARE(compareDateKeys(dateKey(1e12), std::nullopt), 0);
    }

    void dateTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        // A readable text has day, month, four-digit year, hour and minute. The rows use different
        // separators, including multi-byte ones.
        QTest::newRow("slashes") << S("31/12/1999 23:59") << true;
        QTest::newRow("dots") << S("31.12.1999 23.59") << true;
        QTest::newRow("multi-byte separators") << S("31\u200912\u20091999 23\u221659") << true;
        QTest::newRow("empty: unreadable file") << S("") << false;
        QTest::newRow("after Save As") << S("00/00/00 00:00:00") << false;
        QTest::newRow("two-digit year") << S("31/12/99 23:59") << false;
        QTest::newRow("missing minute") << S("31/12/1999 23") << false;
        QTest::newRow("letters") << S("yesterday") << false;
    }
    void dateTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QCOMPARE(dateTextKey(text.toStdString()).has_value(), readable);
        // Every readable row encodes the same moment, so its key must equal the slash form's key.
        if (readable)
            QCOMPARE(*dateTextKey(text.toStdString()), *dateTextKey("31/12/1999 23:59"));
    }

    void dateTextOrder()
    {
        std::vector<std::string> texts{"01/01/2000 00:00", "",
                                       "31/12/1999 23:59", "00/00/00 00:00:00",
                                       "05/05/2001 09:30", "05/05/2001 10:00"};
        std::vector<std::optional<std::int64_t>> keys;
        for (const auto& t : texts)
            keys.push_back(dateTextKey(t));
        std::vector<std::uint32_t> order{0, 1, 2, 3, 4, 5};
        sortOrder(order, keys, false, compareDateKeys);
        // The empty text and the all-zero text have no key and come first in list order (1, then
        // 3). The readable texts follow in time order.
        QCOMPARE(order, (std::vector<std::uint32_t>{1, 3, 2, 0, 4, 5}));
    }

    void folderTexts()
    {
        // compareTexts orders folder paths as text and takes bytes after an embedded NUL into
        // account.
        QVERIFY(compareTexts("D:\\a", "D:\\b") < 0);
        QVERIFY(compareTexts("x", "x") == 0);
        QVERIFY(compareTexts(std::string_view("a\0b", 3), std::string_view("a\0c", 3)) < 0);
    }
};

QTEST_APPLESS_MAIN(ListSortTest)
#include "ListSortTest.moc"
