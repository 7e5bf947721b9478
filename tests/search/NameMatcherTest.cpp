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

// The wide scan steps over 64 bytes at a time where nothing can start and
// tests 32 at a time elsewhere; the narrow scan goes 16 at a time. Over long
// buffers (many records' worth) both must give the same places, exact or
// not, in the same order, whatever the text and wherever its pieces fall
// against those strides.
TEST(NameMatcher, WideScanFindsThePlacesTheNarrowOneFinds)
{
    const std::string pieces[] = {"dorix", "Dorix", "DORIX", "d", "x", "o", "ri", "k", "K",
                                  "i", "I", "\xC4\xB0", "\xE2\x84\xAA", "\xC4", "\xE2\x84",
                                  "\xB0", "\x84", "\xC3\xA9", "\xE9", "\x01", std::string(1, '\0'), " ", "zzzzzzzz"};
    const char* const texts[] = {"dorix", "DoRiX", "x", "d", "ik", "k", "rix", "\xC3\xA9",
                                 "o d", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"};
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        std::string buffer;
        const std::size_t parts = 50 + rng() % 600;
        for (std::size_t i = 0; i < parts; ++i) {
            // Mostly plain bytes, as between the hits of a real search.
            if (rng() % 4 == 0)
                buffer += pieces[rng() % std::size(pieces)];
            else
                buffer.append(1 + rng() % 40, static_cast<char>('a' + rng() % 3));
        }
        for (const char* text : texts) {
            for (bool sensitive : {true, false}) {
                NameMatcher wide(text, sensitive);
                NameMatcher narrow(text, sensitive);
                narrow.setWideScan(false);
                const char* end = buffer.data() + buffer.size();
                // Start at every offset of a 64-byte stride, so the strides
                // fall everywhere against the places.
                const char* from = buffer.data() + rng() % 64;
                const char* a = from;
                const char* b = from;
                for (;;) {
                    const NameMatcher::Hit x = wide.find(a, end);
                    const NameMatcher::Hit y = narrow.find(b, end);
                    ASSERT_EQ(x.at - buffer.data(), y.at - buffer.data())
                        << "text '" << text << "' sensitive " << sensitive << " round " << round;
                    ASSERT_EQ(x.exact, y.exact);
                    if (x.at == end)
                        break;
                    a = b = x.at + 1;
                }
            }
        }
    }
}
