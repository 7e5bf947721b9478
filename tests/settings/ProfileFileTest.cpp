/*
 * Tests the reader and rewriter for text made of bracketed sections and key=value lines. Each test
 * builds a ProfileFile from a string and checks what entries, value and hasSection report. The
 * last two tests call replaceSection and compare bytes exactly, since the rewrite must change only
 * the named section and leave every other byte as it was.
 */
#include "settings/ProfileFile.h"

#include <gtest/gtest.h>

using ocat::ProfileFile;
using Entries = std::vector<ProfileFile::Entry>;

TEST(ProfileFile, ReadsKeysInFileOrderWhateverTheirNames)
{
    // The text mixes traps: a padded section name with words after the bracket, a key with spaces,
    // a commented key, a repeated key, a line without '=', and a second section whose name differs
    // only in case.
    ProfileFile f("; made by hand\r\n"
                  "[Other]\r\n"
                  "0=not this\r\n"
                  "\r\n"
                  "[  catalogues ]  trailing words\r\n"
                  "  zed =  /b/two.cdc  \r\n"
                  "0=/a/one.cdc\r\n"
                  "; 9=/commented.cdc\r\n"
                  "Name With Spaces=\"  /quoted.cdc \"\r\n"
                  "0=/a/again.cdc\r\n"
                  "bare line\r\n"
                  "[CATALOGUES]\r\n"
                  "x=/second/section.cdc\r\n");
    // Only the first matching section is listed, so key x of the later [CATALOGUES] is absent.
    // Keys and values are trimmed, surrounding double quotes are stripped with the inner spaces
    // kept, the repeated key 0 appears twice, and a line without '=' becomes a key with an empty
    // value.
    EXPECT_EQ(f.entries("Catalogues"), (Entries{{"zed", "/b/two.cdc"},
                                                {"0", "/a/one.cdc"},
                                                {"Name With Spaces", "  /quoted.cdc "},
                                                {"0", "/a/again.cdc"},
                                                {"bare line", ""}}));
    // Section and key lookups ignore case; with key 0 repeated, value returns the first one.
    EXPECT_EQ(f.value("CATALOGUES", "ZED"), "/b/two.cdc");
    EXPECT_EQ(f.value("catalogues", "0"), "/a/one.cdc");
    // The ';' line is a comment, so key 9 does not exist.
    EXPECT_EQ(f.value("Catalogues", "9"), std::nullopt);
    EXPECT_EQ(f.value("other", "0"), "not this");
    EXPECT_TRUE(f.hasSection("Other"));
    EXPECT_FALSE(f.hasSection("Missing"));
}

TEST(ProfileFile, SectionCountsOnlyWithAKey)
{
    // This header is followed only by a blank line and a comment before [Next], so the section
    // does not count.
    EXPECT_FALSE(ProfileFile("[Catalogues]\n\n; nothing\n[Next]\na=1\n").hasSection("Catalogues"));
    // A leading byte order mark does not hide the header, and a last line without a line end is
    // still read.
    EXPECT_TRUE(ProfileFile("\xEF\xBB\xBF[Catalogues]\n0=x").hasSection("Catalogues"));
    EXPECT_FALSE(ProfileFile("0=x\n").hasSection("Catalogues")); // before any section
    EXPECT_FALSE(ProfileFile("").hasSection("Catalogues"));
}

TEST(ProfileFile, ReplaceKeepsEveryOtherByte)
{
    struct Case {
        const char* name;
        std::string before;
        Entries entries;
        std::string after;
    };
    // Each case gives the text before, the new entries and the exact bytes after. An empty text
    // gets CR LF, while existing text keeps its own line ending. The header takes the name passed
    // in, and the blank line after the old entries is dropped with them.
    const Case cases[] = {
        {"new file gets CR LF", "", {{"0", "/a.cdc"}}, "[Catalogues]\r\n0=/a.cdc\r\n"},
        {"LF file stays LF, other sections kept, section rewritten in place",
         "; top\n[Pre]\nk = v \n[catalogues]\n7=/old.cdc\n8=/old2.cdc\n\n[Post]\nz=1",
         {{"0", "/a.cdc"}, {"1", "/b.cdc"}},
         "; top\n[Pre]\nk = v \n[Catalogues]\n0=/a.cdc\n1=/b.cdc\n[Post]\nz=1"},
        {"CR LF kept, appended after a last line without line end", "[Pre]\r\nk=v",
         {{"0", "C:\\x.cdc"}}, "[Pre]\r\nk=v\r\n[Catalogues]\r\n0=C:\\x.cdc\r\n"},
        {"every duplicate section goes, the first's place is used",
         "[Catalogues]\r\n0=/a\r\n[Mid]\r\nm=1\r\n[CATALOGUES]\r\n0=/z\r\n",
         {{"0", "/n"}}, "[Catalogues]\r\n0=/n\r\n[Mid]\r\nm=1\r\n"},
        {"no entries removes the section", "[A]\na=1\n[Catalogues]\n0=/x\n[B]\nb=2\n", {},
         "[A]\na=1\n[B]\nb=2\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[Catalogues]\r\n0=/x\r\n", {{"0", "/y"}},
         "\xEF\xBB\xBF[Catalogues]\r\n0=/y\r\n"},
        {"values that reading would change are quoted", "",
         {{"0", " lead"}, {"1", "trail\t"}, {"2", "\"q\""}, {"3", "'s'"}, {"4", "a\"b"}},
         "[Catalogues]\r\n0=\" lead\"\r\n1=\"trail\t\"\r\n2=\"\"q\"\"\r\n3=\"'s'\"\r\n"
         "4=a\"b\r\n"},
    };
    for (const Case& c : cases) {
        ProfileFile f(c.before);
        f.replaceSection("Catalogues", c.entries);
        EXPECT_EQ(f.bytes(), c.after) << c.name;
        // Reading back must give the same entries, which is why values with edge blanks or
        // surrounding quotes are written inside quotes while a quote in the middle (a"b) stays
        // bare.
        EXPECT_EQ(f.entries("Catalogues"), c.entries) << c.name;
    }
}

TEST(ProfileFile, RefusesWhatALineCannotHold)
{
    ProfileFile f("[Catalogues]\n0=/keep\n");
    // A line break in a value or an '=' in a key throws std::invalid_argument, and after each
    // refusal the bytes are unchanged.
    EXPECT_THROW(f.replaceSection("Catalogues", {{"0", "/a\nb"}}), std::invalid_argument);
    EXPECT_THROW(f.replaceSection("Catalogues", {{"0", "/a\rb"}}), std::invalid_argument);
    EXPECT_THROW(f.replaceSection("Catalogues", {{"a=b", "/x"}}), std::invalid_argument);
    EXPECT_EQ(f.bytes(), "[Catalogues]\n0=/keep\n");
}
