/*
 * Tests the ordering behind the list columns: which sort mode follows a header click, the caption
 * and direction of each mode, and name order. Names are compared as numbers when both stems are
 * numeric and as texts otherwise. Sorts must be stable and total, and agree with locale collation.
 * Sizes sort with NaN first, stored dates and date texts with unreadable values first, and texts
 * with embedded NULs are compared in full. sortNames follows the same route as the models: one key
 * per name, then a sort of row indices by those keys. pairwise restates the two-name rule as a
 * reference for the random test.
 */
#include "catalog/SortKeys.h"
#include "catalog/DateTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace ocat;

namespace {

// Sorts names through the same path the models use (keys + stable sort).
std::vector<std::string> sortNames(const std::vector<std::string>& names, bool descending,
                                   CollationArena* arena = nullptr)
{
    // Keys are built once per name, order starts as 0..n-1, and sortNameOrder permutes those
    // indices; the names are then read back through the sorted indices.
    std::vector<NameKey> keys;
    for (const auto& n : names)
        keys.push_back(nameKey(n, arena));
    std::vector<std::uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    sortNameOrder(order, keys, descending);
    std::vector<std::string> out;
    for (auto i : order)
        out.push_back(names[i]);
    return out;
}

// The two-name rule the lists describe: numbers when both stems are numeric,
// otherwise the texts.
int pairwise(const std::string& a, const std::string& b)
{
    // When both stems are numeric, the shorter digit string is the smaller number (9 against 10:
    // length 1 is less than 2, so -1), and equal lengths compare digit by digit; when the numbers
    // tie, or when either name is text, the whole names are compared as texts.
    NameKey x = nameKey(a), y = nameKey(b);
    if (x.numeric && y.numeric) {
        if (x.number.size() != y.number.size())
            return x.number.size() < y.number.size() ? -1 : 1;
        if (int c = x.number.compare(y.number))
            return c < 0 ? -1 : 1;
    }
    return compareTexts(a, b);
}

// Seconds and milliseconds are always zero, so the test values differ only down to the minute.
double at(int y, int mo, int d, int h, int mi)
{
    return encodeDateTime(CalendarTime{y, mo, d, h, mi, 0, 0});
}

} // namespace

// Clicking the current column's caption flips its direction, and clicking another column's caption
// switches to that column ascending, whatever the previous direction.
TEST(SortModes, columnClick)
{
    using M = SortMode;
    struct Case {
        M mode;
        const char* caption;
        M expected;
    };
    const Case cases[] = {
        {M::NameAscending, "Name", M::NameDescending},
        {M::NameDescending, "Name", M::NameAscending},
        {M::NameAscending, "Size", M::SizeAscending},
        {M::SizeAscending, "Size", M::SizeDescending},
        {M::SizeDescending, "Size", M::SizeAscending},
        {M::DateDescending, "Size", M::SizeAscending},
        {M::NameDescending, "Modified", M::DateAscending},
        {M::DateAscending, "Modified", M::DateDescending},
        {M::NameAscending, "Folder", M::FolderAscending},
        {M::FolderAscending, "Folder", M::FolderDescending},
        {M::FolderDescending, "Catalog", M::CatalogAscending},
        {M::CatalogDescending, "Catalog", M::CatalogAscending},
        // Captions are compared exactly; anything else keeps the mode.
        {M::SizeDescending, "name", M::SizeDescending},
        {M::DateDescending, "Type", M::DateDescending},
        {M::SizeAscending, "Size ", M::SizeAscending},
        {M::CatalogAscending, "", M::CatalogAscending},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sortModeAfterClick(c.mode, c.caption), c.expected)
            << static_cast<int>(c.mode) << " " << c.caption;
}

// Each caption is the same for both directions of its column.
TEST(SortModes, captionsAndDirections)
{
    EXPECT_EQ(sortCaption(SortMode::NameDescending), "Name");
    EXPECT_EQ(sortCaption(SortMode::SizeAscending), "Size");
    EXPECT_EQ(sortCaption(SortMode::DateDescending), "Modified");
    EXPECT_EQ(sortCaption(SortMode::FolderAscending), "Folder");
    EXPECT_EQ(sortCaption(SortMode::CatalogDescending), "Catalog");
    EXPECT_FALSE(isDescending(SortMode::NameAscending));
    EXPECT_TRUE(isDescending(SortMode::CatalogDescending));
    // A value outside the enumeration sorts by nothing and shows no arrow.
    for (int outside : {-1, 10, 11}) {
        EXPECT_TRUE(sortCaption(static_cast<SortMode>(outside)).empty());
        EXPECT_FALSE(isDescending(static_cast<SortMode>(outside)));
        EXPECT_EQ(sortKeyOf(static_cast<SortMode>(outside)), SortKey::None);
    }
}

TEST(NameOrder, table)
{
    struct Case {
        std::vector<std::string> input;
        std::vector<std::string> ascending;
    };
    // 4294967296 is beyond 32 bits and the 20-digit stem is beyond 64 bits, yet all are ordered by
    // number.
    const Case cases[] = {
        {{"10.txt", "9.txt", "100.txt"}, {"9.txt", "10.txt", "100.txt"}},
        {{"abc.txt", "10.txt"}, {"10.txt", "abc.txt"}},
        // Letters before the digits make a text name.
        {{"a9.cdc", "a10.cdc"}, {"a10.cdc", "a9.cdc"}},
        {{"99999999999999999999.txt", "4294967296.txt", "4294967295.txt", "5.txt"},
         {"5.txt", "4294967295.txt", "4294967296.txt", "99999999999999999999.txt"}},
        // Equal numbers by their text.
        {{"7.txt", "007.txt", "6.txt", "7.doc"}, {"6.txt", "007.txt", "7.doc", "7.txt"}},
        // Four characters or fewer have no stem.
        {{"9", "10", "1.txt"}, {"1.txt", "10", "9"}},
        // The stem is counted in characters, not bytes.
        {{"10.txt", "5.tx\u20ac"}, {"5.tx\u20ac", "10.txt"}},
        {{"b.txt", "B.txt", "a.txt"}, {"B.txt", "a.txt", "b.txt"}},
        // Names starting with 0 stay where the texts put them.
        {{"0a.txt", "007 - Intro.avi", "01.txt", "9.txt", "10.txt", "100.txt", "B.txt", "abc.txt"},
         {"007 - Intro.avi", "01.txt", "0a.txt", "9.txt", "10.txt", "100.txt", "B.txt",
          "abc.txt"}},
        // A text name between numbers that the text order cannot place
        // consistently: after every number whose text is not greater.
        {{"10.txt", "9.txt", "1a.txt"}, {"1a.txt", "9.txt", "10.txt"}},
        {{"2.txt", "10.txt", "2a.txt", "3.txt"}, {"2.txt", "2a.txt", "3.txt", "10.txt"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sortNames(c.input, false), c.ascending);
        // The descending list must be the exact reverse of the ascending one; this holds because
        // every name in a case is a distinct text.
        std::vector<std::string> descending(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(sortNames(c.input, true), descending);
    }
}

// Equal names tie, so they keep their input order in both directions: descending puts the two "x"
// entries first (1 then 3) and then the "5.txt" entries in order 0, 2, 4, which is not the reverse
// of ascending.
TEST(NameOrder, equalNamesKeepTheirOrderInBothDirections)
{
    std::vector<std::string> names{"5.txt", "x", "5.txt", "x", "5.txt"};
    std::vector<NameKey> keys;
    for (const auto& n : names)
        keys.push_back(nameKey(n));
    for (bool descending : {false, true}) {
        std::vector<std::uint32_t> order{0, 1, 2, 3, 4};
        sortNameOrder(order, keys, descending);
        EXPECT_EQ(order, descending ? (std::vector<std::uint32_t>{1, 3, 0, 2, 4})
                                    : (std::vector<std::uint32_t>{0, 2, 4, 1, 3}));
    }
}

// Over random sets the order is total (the same whatever order the rows
// come in) and is the pairwise order whenever that one is consistent.
TEST(NameOrder, totalAndAgreesWithPairwiseRuleWhereConsistent)
{
    // Stems cover leading zeros, a mixed stem, a sign, a decimal point, a single non-UTF-8 byte,
    // an empty stem and a 20-digit number, and the extensions include none and one without a dot,
    // which gives 80 names.
    const std::vector<std::string> stems{"9",  "10", "1a", "0",  "00",  "a",  "A", "",
                                         "1",  "9z", "01", "x10", "-1", "1.5", "\xe9", "007 - I",
                                         "12345678901234567890", "0a", "100", "B"};
    const std::vector<std::string> exts{".txt", ".doc", "", "xyz"};
    std::vector<std::string> all;
    for (const auto& s : stems)
        for (const auto& e : exts)
            all.push_back(s + e);
    // A fixed seed makes every run draw the same sets.
    std::mt19937 random(7);
    int consistentSets = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> set;
        // Sets of 2 to 8 names, drawn with replacement, so duplicates are common.
        std::size_t size = 2 + random() % 7;
        for (std::size_t i = 0; i < size; ++i)
            set.push_back(all[random() % all.size()]);
        std::vector<std::string> sorted = sortNames(set, false);
        std::vector<std::string> shuffled = set;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        // A shuffled copy must sort to the same list, so the result cannot depend on the order the
        // rows arrive in.
        ASSERT_EQ(sortNames(shuffled, false), sorted);

        // The pairwise rule can contain cycles (for example 1a.txt, 9.txt and 10.txt), so its
        // order is only checked on sets where it is transitive for every triple.
        bool consistent = true;
        for (const auto& a : set)
            for (const auto& b : set)
                for (const auto& c : set)
                    if (pairwise(a, b) <= 0 && pairwise(b, c) <= 0 && pairwise(a, c) > 0)
                        consistent = false;
        if (!consistent)
            continue;
        ++consistentSets;
        for (std::size_t i = 1; i < sorted.size(); ++i)
            ASSERT_LE(pairwise(sorted[i - 1], sorted[i]), 0)
                << sorted[i - 1] << " before " << sorted[i];
    }
    // At least a third of the 3000 rounds must be checked, or the comparison with the pairwise
    // rule would say little.
    EXPECT_GT(consistentSets, 1000);
}

// Sorting with collation keys gives the same order as pairwise collation,
// under whatever locale the test runs in.
TEST(NameOrder, collationKeysAgreeWithCollate)
{
    // The locale is taken from the environment so collation runs under whatever locale the test is
    // given; it is reset to C at the end.
    std::setlocale(LC_ALL, "");
    // Includes the same letter as UTF-8 and as a single Latin-1 byte, names with embedded NULs, an
    // empty name, numeric stems and a mixed stem.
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
    for (const auto& a : names)
        for (const auto& b : names)
            EXPECT_EQ(compareTextKeys(textKey(a, &arena), textKey(b, &arena)), compareTexts(a, b));
    EXPECT_EQ(sortNames(names, false, &arena), sortNames(names, false));
    EXPECT_EQ(sortNames(names, true, &arena), sortNames(names, true));
    std::setlocale(LC_ALL, "C");
}

TEST(SizeOrder, numbersBeyond32BitsAndNaNFirst)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first sort is expected to give NaN, then 0 and -0 as equals, then 1, 4294967295,
    // 4294967296 and 1e20.
    std::vector<double> sizes{4294967296.0, 0.0, nan, 1e20, 1.0, -0.0, 4294967295.0};
    std::vector<std::uint32_t> order{0, 1, 2, 3, 4, 5, 6};
    sortOrder(order, sizes, false, compareSizes);
    // 0 and -0 equal and kept in list order.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 1, 5, 4, 6, 0, 3}));
    // This sort starts from the ascending result, so the tie between 0 and -0 keeps 1 before 5
    // here too, and NaN comes last.
    sortOrder(order, sizes, true, compareSizes);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 0, 6, 4, 1, 5, 2}));
}

TEST(DateOrder, storedValues)
{
    // The first pair differs across a year boundary, the others by minutes on the same day.
    EXPECT_LT(compareDateKeys(dateKey(at(1999, 12, 31, 23, 59)), dateKey(at(2000, 1, 1, 0, 0))), 0);
    EXPECT_LT(compareDateKeys(dateKey(at(2001, 5, 5, 9, 30)), dateKey(at(2001, 5, 5, 10, 0))), 0);
    EXPECT_GT(compareDateKeys(dateKey(at(2001, 5, 5, 10, 1)), dateKey(at(2001, 5, 5, 10, 0))), 0);
    EXPECT_EQ(compareDateKeys(dateKey(at(2001, 5, 5, 10, 0)), dateKey(at(2001, 5, 5, 10, 0))), 0);
    // Before 1899-12-30 the fraction is still the time of day: -1.25 is
    // 29 Dec 06:00, -1.75 is 29 Dec 18:00.
    EXPECT_LT(compareDateKeys(dateKey(-1.25), dateKey(-1.75)), 0);
    EXPECT_LT(compareDateKeys(dateKey(-1.75), dateKey(0.0)), 0);
    // Values that show no date sort first and never break the order.
    EXPECT_FALSE(dateKey(std::nan("")));
    EXPECT_FALSE(dateKey(1e12));
    // No key sorts below any date, even one long before 1899, and equals another missing key.
    EXPECT_LT(compareDateKeys(dateKey(1e12), dateKey(-600000.0)), 0);
    EXPECT_EQ(compareDateKeys(dateKey(1e12), std::nullopt), 0);
}

TEST(DateOrder, texts)
{
    struct Case {
        const char* text;
        bool readable;
    };
    // Readable texts may use other separators, including multi-byte ones such as a thin space, but
    // need a four-digit year and both hour and minutes.
    const Case cases[] = {
        {"31/12/1999 23:59", true},
        {"31.12.1999 23.59", true},
        {"31\u200912\u20091999 23\u221659", true},
        {"", false},                  // unreadable catalogue file
        {"00/00/00 00:00:00", false}, // after Save As
        {"31/12/99 23:59", false},
        {"31/12/1999 23", false},
        {"yesterday", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dateTextKey(c.text).has_value(), c.readable) << c.text;
        if (c.readable) {
            EXPECT_EQ(*dateTextKey(c.text), *dateTextKey("31/12/1999 23:59")) << c.text;
        }
    }

    std::vector<std::string> texts{"01/01/2000 00:00", "",
                                   "31/12/1999 23:59", "00/00/00 00:00:00",
                                   "05/05/2001 09:30", "05/05/2001 10:00"};
    std::vector<std::optional<std::int64_t>> keys;
    for (const auto& t : texts)
        keys.push_back(dateTextKey(t));
    std::vector<std::uint32_t> order{0, 1, 2, 3, 4, 5};
    // The unreadable texts (indices 1 and 3) come first in list order, then the dates from 1999
    // (2), 2000 (0) and the two on 5 May 2001 (4, 5).
    sortOrder(order, keys, false, compareDateKeys);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 3, 2, 0, 4, 5}));
}

TEST(TextOrder, foldersAndCatalogues)
{
    EXPECT_LT(compareTexts("D:\\a", "D:\\b"), 0);
    EXPECT_EQ(compareTexts("x", "x"), 0);
    // The explicit length of 3 keeps the bytes after the NUL, so "a\0b" and "a\0c" are compared in
    // full and differ.
    EXPECT_LT(compareTexts(std::string_view("a\0b", 3), std::string_view("a\0c", 3)), 0);
}
