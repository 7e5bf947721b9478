#include "catalog/TextFormat.h"
#include "catalog/DateTime.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace ocat;

TEST(TextFormat, ShortenTextTable)
{
    struct Case {
        std::string text;
        long long max;
        std::string expected;
    } cases[] = {
        {"abcdefghijkl", 10, "ab...hijkl"},
        {"abcdefghij", 10, "abcdefghij"}, // exactly max: unchanged
        {"abcdefghij", 9, "a...fghij"},   // ends with the last character
        {"abcdefghij", 4, "...j"},
        {"abcdefghij", 3, "..."},
        {"abcdefghij", 0, "..."},
        {"", 0, ""},
    };
    for (const auto& tc : cases) {
        std::string got = shortenText(tc.text, tc.max);
        EXPECT_EQ(got, tc.expected) << tc.text << " / " << tc.max;
        if (tc.max >= 4 && tc.text.size() > static_cast<std::size_t>(tc.max)) {
            EXPECT_EQ(got.size(), static_cast<std::size_t>(tc.max));
        }
    }
}

TEST(TextFormat, ShortenTextCountsCharactersNotBytes)
{
    // "é" is two bytes in UTF-8; it must never be cut in half.
    std::string text =
        "\xC3\xA9t\xC3\xA9-\xC3\xA9t\xC3\xA9-\xC3\xA9t\xC3\xA9"; // été-été-été (11 chars)
    EXPECT_EQ(characterCount(text), 11u);
    EXPECT_EQ(shortenText(text, 11), text);
    EXPECT_EQ(shortenText(text, 10), "\xC3\xA9t...\xC3\xA9-\xC3\xA9t\xC3\xA9");
    // Bytes that are not UTF-8 count one each (single-byte code page names).
    EXPECT_EQ(characterCount("\xE9t\xE9"), 3u);
    EXPECT_EQ(characterCount("\xC3"), 1u);
    EXPECT_EQ(characterCount("\xED\xA0\x80"), 3u); // surrogate: not valid UTF-8
}

TEST(TextFormat, SizeTextGroupsThousands)
{
    LocaleSeparators comma;
    LocaleSeparators dot;
    dot.thousands = ".";
    LocaleSeparators narrowSpace;
    narrowSpace.thousands = "\xE2\x80\xAF";
    EXPECT_EQ(sizeText(0, comma), "0");
    EXPECT_EQ(sizeText(999, comma), "999");
    EXPECT_EQ(sizeText(1234, comma), "1,234");
    EXPECT_EQ(sizeText(5000000000.0, comma), "5,000,000,000");
    EXPECT_EQ(sizeText(1234567, dot), "1.234.567");
    EXPECT_EQ(sizeText(1234, narrowSpace), "1\xE2\x80\xAF"
                                           "234");
    EXPECT_EQ(sizeText(-1234, comma), "-1,234");
    EXPECT_EQ(sizeText(1e20, comma), "100,000,000,000,000,000,000");
    EXPECT_EQ(sizeText(2.5, comma), "3"); // halves away from zero
}

// Texts are appended to what the string holds, whatever the separators'
// lengths (one byte, a multi-byte character, a long made-up one).
TEST(TextFormat, ValueTextsWithSeparatorsOfAnyLength)
{
    const double date = encodeDateTime({1999, 1, 2, 3, 4, 0, 0});
    for (const std::string& s :
         {std::string("."), std::string("\xE2\x80\xAF"), std::string(40, '-')}) {
        LocaleSeparators sep;
        sep.thousands = s;
        sep.date = s;
        sep.time = s;
        std::string out = "x";
        appendSizeText(out, 1234567, sep);
        EXPECT_EQ(out, "x1" + s + "234" + s + "567") << s;
        out = "x";
        appendSizeText(out, -12345678901.0, sep);
        EXPECT_EQ(out, "x-12" + s + "345" + s + "678" + s + "901") << s;
        out = "x";
        appendDateText(out, date, sep);
        EXPECT_EQ(out, "x02" + s + "01" + s + "1999 03" + s + "04") << s;
    }
}

TEST(DateTime, EncodesCalendarFields)
{
    EXPECT_EQ(daysFromCivil(1899, 12, 30), 0);
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 25569);
    EXPECT_EQ(daysFromCivil(2000, 1, 1), 36526);
    // 13:45:30 UTC on 7 December 2026.
    double v = encodeDateTime({2026, 12, 7, 13, 45, 30, 0});
    EXPECT_DOUBLE_EQ(v, 46363.0 + (13 * 3600000.0 + 45 * 60000.0 + 30000.0) / 86400000.0);
    auto back = decodeDateTime(v);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->year, 2026);
    EXPECT_EQ(back->hour, 13);
    EXPECT_EQ(back->minute, 45);
    EXPECT_EQ(back->second, 30);
    EXPECT_EQ(back->millisecond, 0);
}

TEST(DateTime, UnixRoundTripKeepsMilliseconds)
{
    for (std::int64_t ms : {0LL, 1765115130123LL, -86400001LL, 253402300799999LL}) {
        std::int64_t sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        long nsec = static_cast<long>((ms - sec * 1000) * 1000000);
        double v = dateTimeFromUnix(sec, nsec);
        EXPECT_EQ(unixMillisFromDateTime(v), ms);
    }
}

TEST(DateTime, DateTextOfStoredValue)
{
    LocaleSeparators sep;
    EXPECT_EQ(dateText(0.0, sep), "30/12/1899 00:00");
    EXPECT_EQ(dateText(encodeDateTime({2026, 12, 7, 13, 45, 30, 0}), sep), "07/12/2026 13:45");
    EXPECT_EQ(dateText(encodeDateTime({2026, 12, 7, 23, 59, 59, 999}), sep), "07/12/2026 23:59");
    LocaleSeparators de;
    de.date = ".";
    de.time = ".";
    EXPECT_EQ(dateText(encodeDateTime({1999, 1, 2, 3, 4, 0, 0}), de), "02.01.1999 03.04");
    // Values that are no date never crash and have a fixed text.
    EXPECT_EQ(dateText(std::nan(""), sep), "00/00/0000 00:00");
    EXPECT_EQ(dateText(1e300, sep), "00/00/0000 00:00");
}

TEST(DateTime, CatalogFileDateIsLocalTime)
{
    test::TempDir dir;
    std::string path = dir.write("x.cdc", "abc");
    // 2026-12-07 13:45:31 UTC
    struct timespec times[2] = {{1796651131, 0}, {1796651131, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    std::string oldTz = std::getenv("TZ") ? std::getenv("TZ") : "";
    ::setenv("TZ", "CET-1", 1);
    ::tzset();
    EXPECT_EQ(catalogFileDate(path, {}), "07/12/2026 14:45");
    ::setenv("TZ", oldTz.c_str(), 1);
    ::tzset();
    EXPECT_EQ(catalogFileDate(dir.file("missing.cdc"), {}), "");
}

TEST(TextFormat, ControlCharactersEscapedForDisplay)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"C:\\docs\\a", "C:\\docs\\a"}, // backslashes stay
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[2J\x7f", "\\x1B[2J\\x7F"},
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},                                // C1 control in UTF-8
        {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"}, // other UTF-8, no-break space
        {"\x9b\xe9", "\x9b\xe9"},                         // Windows-1252 bytes are printable there
        {"end\xc2", "end\xc2"},                           // a lone lead byte
        // Longer texts, read eight bytes at a time: a control in a later
        // word, at its last byte, a C1 pair split across two words.
        {"D:\\photos\\2019\\summer\\beach.jpg", "D:\\photos\\2019\\summer\\beach.jpg"},
        {"0123456789abcdef\x1f", "0123456789abcdef\\x1F"},
        {"0123456\x7f"
         "89abcdef",
         "0123456\\x7F89abcdef"},
        {"0123456\xc2\x85"
         "9abcdef",
         "0123456\\xC2\\x859abcdef"},
        {"0123456\xc2\xa9"
         "9abcdef\xc2",
         "0123456\xc2\xa9"
         "9abcdef\xc2"},
        {" !\"#$%&'()*+,-./\x80\xff", " !\"#$%&'()*+,-./\x80\xff"}, // bytes beside the bounds
        // Sixteen bytes at a time, then the last sixteen overlapping them: a
        // control in the second block, in the overlapped tail, a C1 pair
        // split across two blocks, a clean tail after a printable 0xC2.
        {"0123456789abcdef0123\x01", "0123456789abcdef0123\\x01"},
        {"0123456789abcdef\n123456789abcdef", "0123456789abcdef\\n123456789abcdef"},
        {"0123456789abcdef0123\x1b"
         "56789abcdef0123456789abcdef",
         "0123456789abcdef0123\\x1B"
         "56789abcdef0123456789abcdef"},
        {"0123456789abcde\xc2\x85tail", "0123456789abcde\\xC2\\x85tail"},
        {"0123456789abcdefghij\xc2\x9f", "0123456789abcdefghij\\xC2\\x9F"},
        {"\xc2\xa9"
         "23456789abcdef0123456789abcdef0123456\x7f",
         "\xc2\xa9"
         "23456789abcdef0123456789abcdef0123456\\x7F"},
        {"D:\\ka  5mi_tasa\\3_saan8loandorulne_\\ren8antonevel_dor\\",
         "D:\\ka  5mi_tasa\\3_saan8loandorulne_\\ren8antonevel_dor\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controlEscaped(c.in), c.out) << c.in;
        EXPECT_EQ(hasControlCharacters(c.in), c.in != c.out) << c.in;
    }
}
