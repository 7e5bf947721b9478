#include "export/Listing.h"
#include "export/ListingWriter.h"
#include "catalog/DateTime.h"
#include "catalog/TextFormat.h"

#include <gtest/gtest.h>

#include <random>

using namespace ocat;

namespace {

const double kDec7 = encodeDateTime({2026, 12, 7, 9, 5, 0, 0});

std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// C: holding readme.txt (1,234 bytes, 07/12/2026 09:05).
struct Example {
    Catalog catalog;
    Example()
    {
        std::uint32_t root = catalog.addFolder(kNoFolder, "C:");
        catalog.addFile(root, 1234, kDec7, "readme.txt");
    }
};

// C: { a.txt; A { b.txt; B { c.txt; C { d.txt } } }; Z { z.txt } }
struct Tree {
    Catalog catalog;
    std::uint32_t root, a, b, c, z;
    Tree()
    {
        root = catalog.addFolder(kNoFolder, "C:");
        catalog.addFile(root, 1, kDec7, "a.txt");
        a = catalog.addFolder(root, "A");
        catalog.addFile(a, 2, kDec7, "b.txt");
        b = catalog.addFolder(a, "B");
        catalog.addFile(b, 3, kDec7, "c.txt");
        c = catalog.addFolder(b, "C");
        catalog.addFile(c, 4, kDec7, "d.txt");
        z = catalog.addFolder(root, "Z");
        catalog.addFile(z, 5, kDec7, "z.txt");
    }
};

ListingOptions defaults()
{
    ListingOptions o;
    o.lineEnd = "\n";
    return o;
}

// Only the names of the listing, space-separated (for the tree-shape cases).
ListingOptions namesOnly()
{
    ListingOptions o = defaults();
    o.layout = ListingOptions::Layout::Custom;
    o.sizeDetail = false;
    o.dateDetail = false;
    o.detailSeparator = "";
    o.lineEnd = " ";
    return o;
}

} // namespace

TEST(Listing, ExamplesByteForByte)
{
    Example e;
    ListingOptions o;
    EXPECT_EQ(listingText(e.catalog, 0, o), "C:" + sp(28) + sp(4) + "Folder\r\n" + "readme.txt" +
                                                sp(20) + sp(5) + "1,234" + sp(2) +
                                                "07/12/2026 09:05\r\n");

    o.layout = ListingOptions::Layout::Custom;
    o.indent = true;
    EXPECT_EQ(listingText(e.catalog, 0, o), "C:" + sp(4) + "Folder\r\n" + sp(4) + "readme.txt" +
                                                sp(4) + "1,234" + sp(4) + "07/12/2026 09:05\r\n");

    o.indent = false;
    o.detailSeparator = ",";
    EXPECT_EQ(listingText(e.catalog, 0, o), "C:,Folder\r\nreadme.txt,1,234,07/12/2026 09:05\r\n");

    // The columns layout ignores the indent and the detail separator.
    o.layout = ListingOptions::Layout::Columns;
    o.indent = true;
    EXPECT_EQ(listingText(e.catalog, 0, o), listingText(e.catalog, 0, ListingOptions{}));

    // Left alignment puts the filler after the values.
    o = defaults();
    o.sizeAlign = ListingOptions::Align::Left;
    o.dateAlign = ListingOptions::Align::Left;
    EXPECT_EQ(listingText(e.catalog, 0, o), "C:" + sp(28) + "Folder" + sp(4) + "\n" + "readme.txt" +
                                                sp(20) + "1,234" + sp(5) + "07/12/2026 09:05" +
                                                sp(2) + "\n");
}

TEST(Listing, LevelLimitVisibilityAndStartFolder)
{
    Tree t;
    ListingOptions o = namesOnly();
    EXPECT_EQ(listingText(t.catalog, t.root, o), "C: a.txt A b.txt B c.txt C d.txt Z z.txt ");
    o.levelLimit = 0;
    EXPECT_EQ(listingText(t.catalog, t.root, o), "C: a.txt ");
    o.levelLimit = 1;
    EXPECT_EQ(listingText(t.catalog, t.root, o), "C: a.txt A b.txt Z z.txt ");
    // Levels stay absolute below a start folder: B is level 2.
    EXPECT_EQ(listingText(t.catalog, t.b, o), "");
    o.levelLimit = -1;
    EXPECT_EQ(listingText(t.catalog, t.b, o), "B c.txt C d.txt ");

    o.showFolders = false;
    EXPECT_EQ(listingText(t.catalog, t.root, o), "a.txt b.txt c.txt d.txt z.txt ");
    o.showFiles = false;
    EXPECT_EQ(listingText(t.catalog, t.root, o), "");
    o.showFolders = true;
    EXPECT_EQ(listingText(t.catalog, t.root, o), "C: A B C Z ");

    o = namesOnly();
    o.fullPaths = true;
    EXPECT_EQ(listingText(t.catalog, t.b, o),
              "C:\\A\\B C:\\A\\B\\c.txt C:\\A\\B\\C C:\\A\\B\\C\\d.txt ");
    o.levelLimit = 0;
    EXPECT_EQ(listingText(t.catalog, t.root, o), "C: C:\\a.txt ");
}

TEST(Listing, GaugeHearsTheAbsoluteIndexOfEachListedFolder)
{
    Tree t;
    struct Gauge : ListingSink {
        std::vector<std::uint32_t> seen;
        void write(std::string_view) override {}
        void folderStarted(std::uint32_t i) override { seen.push_back(i); }
    } gauge;
    ListingOptions o = defaults();
    o.levelLimit = 2;
    generateListing(t.catalog, t.a, o, gauge);
    EXPECT_EQ(gauge.seen, (std::vector<std::uint32_t>{1, 2}));
}

TEST(Listing, PathColumnWidths)
{
    Catalog c;
    std::uint32_t root = c.addFolder(kNoFolder, "C:");
    const std::string n30 = "abcdefghijklmnopqrstuvwxyz0123";
    const std::string n31 = n30 + "4";
    const std::string n40 = n30 + "456789ABCD";
    for (const std::string& n : {n30, n31, n40})
        c.addFile(root, 1, kDec7, n);
    c.addFile(root, 1, kDec7, "\xC3\xA9t\xC3\xA9"); // three characters in five bytes

    ListingOptions o = defaults();
    o.showFolders = false;
    o.dateDetail = false;
    const std::string size = sp(9) + "1\n";
    // 30 characters stay whole with no filler; 31 and 40 keep the first 12 and the last 15.
    EXPECT_EQ(listingText(c, root, o), n30 + size + "abcdefghijkl...qrstuvwxyz01234" + size +
                                           "abcdefghijkl...z0123456789ABCD" + size +
                                           "\xC3\xA9t\xC3\xA9" + sp(27) + size);

    o.pathWidth = 0;
    o.sizeDetail = false;
    EXPECT_EQ(listingText(c, root, o), "...\n...\n...\n...\n");
    o.showFolders = true;
    o.pathWidth = 40;
    EXPECT_EQ(listingText(c, root, o), "C:" + sp(38) + "\n" + n30 + sp(10) + "\n" + n31 + sp(9) +
                                           "\n" + n40 + "\n" + "\xC3\xA9t\xC3\xA9" + sp(37) + "\n");
}

TEST(Listing, WideValuesPushTheLineRight)
{
    Catalog c;
    std::uint32_t root = c.addFolder(kNoFolder, "C:");
    c.addFile(root, 1234567890, kDec7, "big");
    ListingOptions o = defaults();
    o.showFolders = false;
    EXPECT_EQ(listingText(c, root, o),
              "big" + sp(27) + "1,234,567,890" + sp(2) + "07/12/2026 09:05\n");
    o.sizeWidth = 16;
    o.dateWidth = 16;
    EXPECT_EQ(listingText(c, root, o),
              "big" + sp(27) + sp(3) + "1,234,567,890" + "07/12/2026 09:05\n");
}

TEST(Listing, CustomLayoutDetails)
{
    Tree t;
    ListingOptions o = defaults();
    o.layout = ListingOptions::Layout::Custom;
    o.indent = true;
    o.indentStep = 8;
    o.sizeDetail = false;
    o.levelLimit = 1;
    o.pathWidth = 3; // ignored by the custom layout
    // A folder line with only the date detail is the indentation and the name.
    EXPECT_EQ(listingText(t.catalog, t.root, o), "C:\n" + sp(8) + "a.txt    07/12/2026 09:05\n" +
                                                     sp(8) + "A\n" + sp(16) +
                                                     "b.txt    07/12/2026 09:05\n" + sp(8) + "Z\n" +
                                                     sp(16) + "z.txt    07/12/2026 09:05\n");
    o.indent = false;
    o.detailSeparator = sp(12);
    o.sizeDetail = true;
    o.levelLimit = 0;
    o.fullPaths = true;
    EXPECT_EQ(listingText(t.catalog, t.root, o),
              "C:" + sp(12) + "Folder\nC:\\a.txt" + sp(12) + "1" + sp(12) + "07/12/2026 09:05\n");

    // A root that is a Linux path joins with "/" and never doubles it.
    Catalog u;
    std::uint32_t r = u.addFolder(kNoFolder, "/");
    u.addFile(r, 1, kDec7, "f");
    std::uint32_t d = u.addFolder(r, "d");
    u.addFile(d, 1, kDec7, "g");
    EXPECT_EQ(listingText(u, r, namesOnly()), "/ f d g ");
    ListingOptions full = namesOnly();
    full.fullPaths = true;
    EXPECT_EQ(listingText(u, r, full), "/ /f /d /d/g ");
}

// The listing formats dates its own way for speed; it must agree with the
// shared date text everywhere, rounding to the next day included.
TEST(Listing, DateTextsAgreeWithTheSharedFormatter)
{
    LocaleSeparators sep;
    sep.date = ".";
    sep.time = "h";
    std::mt19937_64 rng(3);
    std::vector<double> values{0.0,       -1.5,  45000.99999999, -0.99999999,    2958465.9999999,
                               -693593.5, 1e300, std::nan(""),   45000.000005787};
    for (int i = 0; i < 3000; ++i)
        values.push_back(std::uniform_real_distribution<double>(-800000, 3000000)(rng));
    Catalog c;
    std::uint32_t root = c.addFolder(kNoFolder, "C:");
    std::string expected;
    for (double v : values) {
        c.addFile(root, 0, v, "f");
        std::string date = dateText(v, sep);
        expected += "f,0," + date + "\n";
    }
    ListingOptions o = defaults();
    o.separators = sep;
    o.layout = ListingOptions::Layout::Custom;
    o.detailSeparator = ",";
    o.showFolders = false;
    EXPECT_EQ(listingText(c, root, o), expected);
}

// The listing reads a day's year, month and day from tables of its own:
// every day of the years 1 to 9999 must read as the shared date text.
TEST(Listing, EveryDayReadsAsTheSharedDateText)
{
    LocaleSeparators wide;
    wide.date = "\xC2\xB7";
    wide.time = "h";
    for (const LocaleSeparators& sep : {LocaleSeparators{}, wide}) {
        listing::DateTexts dates(sep);
        listing::ValueText out;
        const std::int64_t step = sep.date.size() == 1 ? 1 : 7;
        for (std::int64_t day = -693593; day <= 2958465; day += step) {
            const double value = static_cast<double>(day) + (day < 0 ? -0.75 : 0.75);
            dates.format(value, out);
            if (out.text != dateText(value, sep)) {
                ADD_FAILURE() << "day " << day << ": " << out.text << " vs " << dateText(value, sep);
                break;
            }
        }
    }
}

// The listing formats sizes three digits at a time without a loop over the
// groups: every count of digits, both sides of each power of ten, must read
// as the shared size text, with one-byte and longer separators.
TEST(Listing, EveryDigitCountReadsAsTheSharedSizeText)
{
    std::vector<double> values{0.0, 1.0, -1.0, 0.5, 1e15, 1e15 + 2, 1e300, std::nan("")};
    for (double p = 10; p <= 1e15; p *= 10) {
        for (double v : {p - 1, p, p + 1, 2 * p - 1, 5 * p + 3})
            values.push_back(v);
    }
    LocaleSeparators dot, thin, none;
    dot.thousands = ".";
    thin.thousands = "\xE2\x80\xAF";
    none.thousands = "";
    for (const LocaleSeparators& sep : {LocaleSeparators{}, dot, thin, none}) {
        listing::SizeTexts sizes(sep);
        listing::ValueText out;
        for (double v : values) {
            const std::size_t chars = sizes.format(v, out);
            const std::string expected = sizeText(v, sep);
            EXPECT_EQ(out.text, expected) << v << " with '" << sep.thousands << "'";
            EXPECT_EQ(chars, characterCount(expected)) << v;
        }
    }
}

// Separators of several bytes count as one character each in the columns.
TEST(Listing, MultiByteSeparatorsAreOneCharacter)
{
    Catalog c;
    std::uint32_t root = c.addFolder(kNoFolder, "C:");
    c.addFile(root, 1234567, kDec7, "f");
    ListingOptions o = defaults();
    o.showFolders = false;
    o.separators.thousands = "\xE2\x80\xAF"; // narrow no-break space
    o.separators.date = "\xC2\xB7";          // middle dot
    o.separators.time = "h";
    const std::string thin = "\xE2\x80\xAF", dot = "\xC2\xB7";
    EXPECT_EQ(listingText(c, root, o), "f" + sp(29) + sp(1) + "1" + thin + "234" + thin + "567" +
                                           sp(2) + "07" + dot + "12" + dot + "2026 09h05\n");
}
