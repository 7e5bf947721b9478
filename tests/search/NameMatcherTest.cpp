#include "search/NameMatcher.h"
#include "search/CaseFold.h"

#include <gtest/gtest.h>

#include <random>

using namespace ocat;

namespace {
struct MatchCase {
    const char* pattern;
    const char* name;
    bool caseSensitive;
    bool expected;
};

const MatchCase kCases[] = {
    {"readme", "README.TXT", false, true},
    {"readme", "Readme1.doc", false, true},
    {"readme", "README.TXT", true, false},
    {"readme", "Readme1.doc", true, false},
    {"readme", "my-readme", true, true},
    {"*.txt", "notes.txt", false, false}, // no wildcards
    {"*.txt", "odd*.txt", false, true},
    {"a?c", "abc", false, false},
    {"a?c", "xa?cx", false, true},
    {" ", "two words", false, true}, // a blank is searched for
    {" ", "oneword", false, false},
    {"", "anything", false, true},
    {"ÉTÉ", "été 2026.jpg", false, true}, // UTF-8, case-blind
    {"ÉTÉ", "été 2026.jpg", true, false},
    {"été", "\xC9T\xC9.doc", false, true}, // Windows-1252 name, case-blind
    {"été", "\xE9t\xE9.doc", true, true},  // same text whatever the byte form
    {"grün", "GRÜNE WIESE", false, true},
    {"ü", "plain ascii name", false, false},
    {"k", "5 \xE2\x84\xAA.txt", false, true}, // KELVIN SIGN lower-cases to k
    {"k", "5 \xE2\x84\xAA.txt", true, false},
    {"istanbul", "\xC4\xB0STANBUL.jpg", false, true}, // U+0130 lower-cases to i
    {"\xC4\xB0", "\xC4\xB0z", true, true},
    {"ab", "a", false, false}, // text longer than the name
    {"aba", "xxababyy", false, true},
    {"zzz", "a_name_longer_than_sixteen_bytes_zzz", false, true},
    {"ZZZ", "a_name_longer_than_sixteen_bytes_zz", false, false},
    {"long", "a_name_longer_than_sixteen_bytes_zz", false, true},
    {"@", "`", false, false}, // 0x40 and 0x60 are not one letter
    {"[", "{", false, false},
};
} // namespace

TEST(NameMatcher, Table)
{
    for (const MatchCase& c : kCases) {
        NameMatcher m(c.pattern, c.caseSensitive);
        EXPECT_EQ(m.matches(c.name), c.expected)
            << "'" << c.pattern << "' in '" << c.name << "' case-sensitive " << c.caseSensitive;
    }
}

TEST(NameMatcher, LowerCaseMapping)
{
    EXPECT_EQ(lowerCodePoint(U'A'), U'a');
    EXPECT_EQ(lowerCodePoint(U'É'), U'é');
    EXPECT_EQ(lowerCodePoint(U'Ā'), U'ā'); // alternating pairs
    EXPECT_EQ(lowerCodePoint(U'ā'), U'ā');
    EXPECT_EQ(lowerCodePoint(U'Ω'), U'ω');
    EXPECT_EQ(lowerCodePoint(U'Ж'), U'ж');
    EXPECT_EQ(lowerCodePoint(U'ß'), U'ß');
    EXPECT_EQ(lowerCodePoint(U'\x212A'), U'k');
    EXPECT_EQ(lowerCodePoint(U'\x1F600'), U'\x1F600');
    std::string out;
    normalizeText("\x8A\xC9", true, out); // Š É in Windows-1252
    EXPECT_EQ(out, "šé");
}

// The buffer scan must agree with the plain definition (normalize both,
// then substring) for any text and name; random short names over a small
// alphabet with the awkward bytes reach every path of the scanner.
TEST(NameMatcher, AgreesWithDefinitionOnRandomNames)
{
    const std::string alphabet[] = {"a",
                                    "A",
                                    "b",
                                    "i",
                                    "I",
                                    "k",
                                    "K",
                                    "@",
                                    "`",
                                    "\xC4\xB0",
                                    "\xE2\x84\xAA",
                                    "\xC3\xA9",
                                    "\xC3\x89",
                                    "\xE9",
                                    "\xC4",
                                    "\xE2\x84",
                                    " "};
    std::mt19937 rng(7);
    auto randomText = [&](std::size_t maxParts) {
        std::string s;
        std::size_t n = rng() % (maxParts + 1);
        for (std::size_t i = 0; i < n; ++i)
            s += alphabet[rng() % std::size(alphabet)];
        return s;
    };
    std::string a, b;
    for (int round = 0; round < 20000; ++round) {
        std::string pattern = randomText(3);
        std::string name = randomText(24);
        bool sensitive = rng() % 2;
        normalizeText(pattern, !sensitive, a);
        normalizeText(name, !sensitive, b);
        bool expected = b.find(a) != std::string::npos;
        ASSERT_EQ(NameMatcher(pattern, sensitive).matches(name), expected)
            << "pattern '" << pattern << "' name '" << name << "' sensitive " << sensitive;
    }
}
