/*
 * Tests the catalogue file format with GoogleTest. Writes from serializeCatalog and
 * writeFullCatalog are compared with byte strings built by CdcBytes, and parseCatalog and
 * loadCatalog are run on well-formed, truncated and inconsistent input. The bytes checked are a
 * four-byte description length and the description, a four-byte record count, then one record per
 * folder or file with its level and name. names and shape flatten a Catalog into strings, so a
 * whole tree compares in one assertion. Other checks cover progress reports, error messages that
 * name the file, refusal of catalogues that cannot be stored, and saveDescription keeping the
 * records.
 */
#include "catalog/CatalogFile.h"
#include "support/CatalogBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

using namespace ocat;
using test::CdcBytes;
using test::le32;
using test::le64;

namespace {
// Folder names of the given indices joined by single spaces, for example "Ab aa zz".
std::string names(const Catalog& c, const std::vector<std::uint32_t>& nodes)
{
    std::string s;
    for (auto n : nodes) {
        if (!s.empty())
            s += ' ';
        s += c.folder(n).name();
    }
    return s;
}

// Pre-order listing "level:name" to compare tree shapes in one string.
std::string shape(const Catalog& c)
{
    std::string s;
    for (auto n : c.treeOrder()) {
        // Level and name of each folder in treeOrder, with its files in brackets and a space after
        // each entry, so the result ends in a space as the expected strings do.
        s += std::to_string(c.folder(n).level) + ":" + std::string(c.folder(n).name());
        for (const auto& f : c.filesOf(n))
            s += "[" + std::string(f.name()) + "]";
        s += ' ';
    }
    return s;
}

// Keeps every progress value passed in, in order.
struct RecordingObserver : ProgressObserver {
    std::vector<double> seen;
    void progress(double p) override { seen.push_back(p); }
};
} // namespace

TEST(CatalogFile, LayoutOfEmptyDescriptionAndBareRoot)
{
    Catalog c;
    c.addFolder(kNoFolder, "D:");
    // Description length 0, record count 1, then the root record: 19 bytes ending in 0x02, then
    // the two name bytes, for 4+4+19+2 = 29 bytes in all.
    std::string expected = le32(0) + le32(1) + std::string("\0\0", 2) + std::string(16, '\0') +
                           "\x02"
                           "D:";
    EXPECT_EQ(serializeCatalog(c), expected);
    EXPECT_EQ(expected.size(), 4u + 4u + 19u + 2u);
}

TEST(CatalogFile, LayoutOfFolderWithThreeFiles)
{
    Catalog c;
    c.description = "My disc";
    auto r = c.addFolder(kNoFolder, "D:");
    auto docs = c.addFolder(r, "docs");
    c.addFile(docs, 10, 40000.5, "c.txt");
    c.addFile(docs, 20, 40001.25, "a.txt");
    c.addFile(docs, 5000000000.0, 46363.573263888888, "b.bin");
    // A count of 5 is two folders and three files; files keep the order they were added in (c, a,
    // b), and 5000000000 does not fit in 32 bits.
    std::string expected = CdcBytes("My disc", 5)
                               .folder(0, "D:")
                               .folder(1, "docs")
                               .file(1, "c.txt", 10, 40000.5)
                               .file(1, "a.txt", 20, 40001.25)
                               .file(1, "b.bin", 5000000000.0, 46363.573263888888)
                               .bytes();
    EXPECT_EQ(serializeCatalog(c), expected);
}

TEST(CatalogFile, ReaderLevelRules)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string shape;
        std::string roots;
    } cases[] = {
        {"levels 0,1,2,1: the second level-1 folder is a sibling of the first",
         CdcBytes("", 4).folder(0, "R").folder(1, "a").folder(2, "b").folder(1, "c").bytes(),
         "0:R 1:a 2:b 1:c ", "R"},
        {"a second level-0 folder is a second root",
         CdcBytes("", 3).folder(0, "R").folder(1, "a").folder(0, "S").bytes(), "0:R 1:a 0:S ",
         "R S"},
        {"a jump of two levels goes one level deeper",
         CdcBytes("", 4).folder(0, "R").folder(2, "deep").folder(2, "x").folder(1, "y").bytes(),
         "0:R 1:deep 2:x 1:y ", "R"},
        {"files join the current folder; unknown kinds and early files are dropped",
         CdcBytes("", 6)
             .file(0, "orphan", 1, 0)
             .folder(0, "R")
             .file(0, "f1", 1, 0)
             .record(7, 0, "odd")
             .folder(1, "a")
             .file(9, "f2", 1, 0)
             .bytes(),
         "0:R[f1] 1:a[f2] ", "R"},
    };
    // Each case is parsed afresh into an empty Catalog, and the what text labels any failure; in
    // the last case file(9, "f2") shows that a file's own level is ignored, since f2 still joins
    // a.
    for (const auto& tc : cases) {
        Catalog c;
        IoResult r = parseCatalog(tc.bytes.data(), tc.bytes.size(), c);
        EXPECT_TRUE(r.ok()) << tc.what;
        EXPECT_EQ(shape(c), tc.shape) << tc.what;
        EXPECT_EQ(names(c, c.roots()), tc.roots) << tc.what;
    }
}

TEST(CatalogFile, ProgressBeforeEveryTenthRecord)
{
    // One root folder followed by n-1 files, so the header count is n.
    auto build = [](std::uint32_t n) {
        CdcBytes b("", n);
        b.folder(0, "R");
        for (std::uint32_t i = 1; i < n; ++i)
            b.file(0, "f" + std::to_string(i), 1, 0);
        return b.bytes();
    };
    RecordingObserver nine;
    std::string small = build(9);
    Catalog c;
    parseCatalog(small.data(), small.size(), c, &nine);
    // Nine records never reach a tenth, so nothing is reported.
    EXPECT_TRUE(nine.seen.empty());

    RecordingObserver obs;
    std::string bytes = build(25);
    parseCatalog(bytes.data(), bytes.size(), c, &obs);
    ASSERT_EQ(obs.seen.size(), 2u);
    // Reports come before the 10th and 20th records, as the percentage of records already read:
    // 9/25 gives 36 and 19/25 gives 76.
    EXPECT_DOUBLE_EQ(obs.seen[0], 36.0);
    EXPECT_DOUBLE_EQ(obs.seen[1], 76.0);
}

TEST(CatalogFile, LoadSortsFoldersAndRoundTripsBitForBit)
{
    test::TempDir dir;
    double oddTime;
    std::uint64_t bits = 0x40E69F2B5A3C1D07ull; // a time with bits below millisecond precision
    // memcpy gives the double exactly those bits, so the round trip is checked bit for bit rather
    // than by value.
    std::memcpy(&oddTime, &bits, 8);
    std::string original = CdcBytes("desc", 6)
                               .folder(0, "D:")
                               .folder(1, "zz")
                               .file(1, "z1", 123456789012.0, oddTime)
                               .folder(1, "Ab")
                               .folder(2, "inner")
                               .folder(1, "aa")
                               .bytes();
    std::string path = dir.write("in.cdc", original);
    Catalog c;
    IoResult r = loadCatalog(path, c);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(c.description, "desc");
    // The root's children are sorted on load by byte order, so "Ab" comes before "aa".
    EXPECT_EQ(names(c, c.folder(0).children), "Ab aa zz");

    std::string out = dir.file("out.cdc");
    ASSERT_TRUE(writeFullCatalog(out, c).ok());
    // Folders come out in sorted order with each one's sub-folders under it, and z1 still follows
    // its folder zz.
    std::string expected = CdcBytes("desc", 6)
                               .folder(0, "D:")
                               .folder(1, "Ab")
                               .folder(2, "inner")
                               .folder(1, "aa")
                               .folder(1, "zz")
                               .file(1, "z1", 123456789012.0, oddTime)
                               .bytes();
    EXPECT_EQ(test::readFile(out), expected);
}

TEST(CatalogFile, TruncatedAtEveryOffsetKeepsWhatWasRead)
{
    std::string full = CdcBytes("disc", 5)
                           .folder(0, "D:")
                           .file(0, "a.txt", 1, 2)
                           .folder(1, "sub")
                           .file(1, "b.txt", 3, 4)
                           .file(1, "c.txt", 5, 6)
                           .bytes();
    // Every prefix shorter than the file must be reported as Damaged, and the number of records
    // kept may never drop as the cut grows.
    std::size_t lastCount = 0;
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        // An exact-size heap copy lets ASan catch a read past the end.
        std::unique_ptr<char[]> copy(new char[cut == 0 ? 1 : cut]);
        std::memcpy(copy.get(), full.data(), cut);
        Catalog c;
        IoResult r = parseCatalog(copy.get(), cut, c);
        EXPECT_EQ(r.status, IoResult::Status::Damaged) << "cut at " << cut;
        std::size_t count = c.folders().size() + c.files().size();
        EXPECT_GE(count, lastCount) << "cut at " << cut;
        lastCount = count;
    }
    EXPECT_EQ(lastCount, 4u); // all but the last record
    Catalog c;
    EXPECT_TRUE(parseCatalog(full.data(), full.size(), c).ok());

    test::TempDir dir;
    // Cutting three bytes reaches into the last record, c.txt, so a.txt and b.txt remain.
    std::string path = dir.write("cut.cdc", full.substr(0, full.size() - 3));
    IoResult r = loadCatalog(path, c);
    EXPECT_EQ(r.status, IoResult::Status::Damaged);
    EXPECT_NE(r.message.find(path), std::string::npos);
    EXPECT_EQ(c.files().size(), 2u);
}

TEST(CatalogFile, HugeCountInTinyFileDoesNotAllocateIt)
{
    // A count of 0xFFFFFFFF with only one record present: the parse ends as Damaged after keeping
    // that folder.
    std::string bytes = CdcBytes("", 0xFFFFFFFFu).folder(0, "R").bytes();
    Catalog c;
    EXPECT_EQ(parseCatalog(bytes.data(), bytes.size(), c).status, IoResult::Status::Damaged);
    EXPECT_EQ(c.folders().size(), 1u);
    // A description length far past the three bytes that follow is also Damaged.
    std::string huge = le32(0xFFFFFFF0u) + "abc";
    EXPECT_EQ(parseCatalog(huge.data(), huge.size(), c).status, IoResult::Status::Damaged);
}

TEST(CatalogFile, OpenAndCreateErrorsNameTheFile)
{
    test::TempDir dir;
    Catalog c;
    std::string missing = dir.file("missing.cdc");
    IoResult r = loadCatalog(missing, c);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.message, "Cannot open file " + missing);
    // A failed load leaves the catalogue empty.
    EXPECT_TRUE(c.empty());

    c.addFolder(kNoFolder, "D:");
    std::string nowhere = dir.file("no/such/folder/x.cdc");
    r = writeFullCatalog(nowhere, c);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.message, "Cannot create file " + nowhere);

    // For a missing file, saveDescription reports the open error rather than the create error.
    r = saveDescription(missing, "x");
    EXPECT_EQ(r.message, "Cannot open file " + missing);
}

TEST(CatalogFile, UnstorableCatalogueIsRefusedAndNothingIsWritten)
{
    test::TempDir dir;
    std::string path = dir.write("keep.cdc", "old bytes");
    Catalog longName;
    auto r = longName.addFolder(kNoFolder, "D:");
    // One byte over the 255 that edge shows is accepted for a name.
    longName.addFile(r, 1, 0, std::string(256, 'x'));
    Catalog deep;
    std::uint32_t n = deep.addFolder(kNoFolder, "D:");
    // 256 nested folders put the deepest at level 256, one past the 255 accepted below.
    for (int i = 0; i < 256; ++i)
        n = deep.addFolder(n, "d");
    for (const Catalog* c : {&longName, &deep}) {
        IoResult res = writeFullCatalog(path, *c);
        EXPECT_TRUE(res.failed());
        EXPECT_NE(res.message.find("cannot be stored"), std::string::npos) << res.message;
        // Each refused write leaves the old file's bytes as they were.
        EXPECT_EQ(test::readFile(path), "old bytes");
    }
    // 255 bytes and level 255 are still fine.
    Catalog edge;
    n = edge.addFolder(kNoFolder, std::string(255, 'r'));
    for (int i = 0; i < 255; ++i)
        n = edge.addFolder(n, "d");
    EXPECT_TRUE(writeFullCatalog(path, edge).ok());
}

TEST(CatalogFile, SaveDescriptionKeepsRecordsAndIsAtomic)
{
    test::TempDir dir;
    // Bytes of a catalogue with an empty description, minus the four-byte length field: the record
    // count and the two records.
    std::string records = CdcBytes("", 2).folder(0, "D:").file(0, "f", 7, 8).bytes().substr(4);
    // The description "12345", of length 5, ahead of those records.
    std::string path = dir.write("d.cdc", le32(5) + "12345" + records);
    ::chmod(path.c_str(), 0640);
    std::string longer(500, 'L');
    // A longer description than before; the records must follow it unchanged, and the 0640 mode
    // must survive.
    ASSERT_TRUE(saveDescription(path, longer).ok());
    EXPECT_EQ(test::readFile(path), le32(500) + longer + records);
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_TRUE(saveDescription(path, "").ok());
    EXPECT_EQ(test::readFile(path), le32(0) + records);

    // A file too short to hold its records is left alone rather than emptied.
    std::string broken = dir.write("broken.cdc", le32(100) + "short");
    IoResult r = saveDescription(broken, "new");
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(test::readFile(broken), le32(100) + "short");

    // No temporary files are left behind.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // Only d.cdc and broken.cdc remain.
    EXPECT_EQ(entries, 2);
}
