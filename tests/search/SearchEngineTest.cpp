/*
 * Exercises the catalogue search in two forms: searchAllCatalogs, which reads each listed
 * catalogue file in turn and streams matching rows to a sink, and searchFolderTree, which walks a
 * Catalog already loaded in memory from a chosen folder. The file inputs include plain files, a
 * pipe, and damaged or missing files. Collector supplies the sink and keeps an owned copy of every
 * row. Its summary flattens the rows to name, folder text and folder ordinal, so a whole result
 * compares as one string. StopAfter is the observer that asks for a stop once enough rows have
 * arrived, and it records catalogue starts and progress values.
 */
#include "search/SearchEngine.h"
#include "catalog/CatalogFile.h"
#include "catalog/DateTime.h"
#include "search/NameMatcher.h"
#include "support/CatalogBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <unistd.h>

using namespace ocat;
using test::CdcBytes;

namespace {

// Owned copy of one SearchRow: the text fields are turned into std::string, so a row stays
// readable after the sink call returns. sizeValue keeps the numeric size beside the formatted size
// text.
struct Row {
    std::string name, folder, catalog, size, modified;
    bool isFolder;
    std::uint32_t folderIndex;
    std::size_t catalogIndex;
    double sizeValue;
};

struct Collector {
    std::vector<Row> rows;
    SearchRowSink sink()
    {
        // The lambda captures this, so the Collector must outlive every search given this sink and
        // must not be moved while it is in use. Each call appends one row, in the order the search
        // reports them.
        return [this](const SearchRow& r) {
            rows.push_back({std::string(r.name), std::string(r.folder), std::string(r.catalog),
                            std::string(r.sizeText), std::string(r.modifiedText), r.isFolder,
                            r.folderIndex, r.catalogIndex, r.size});
        };
    }
    // One line per row, name|folder|folderIndex, in arrival order; an empty collector gives an
    // empty string. Size, date and catalogue are checked separately where they matter.
    std::string summary() const
    {
        std::string s;
        for (const Row& r : rows)
            s += r.name + "|" + r.folder + "|" + std::to_string(r.folderIndex) + "\n";
        return s;
    }
};

// One fixed timestamp shared by the fixture's files; the first test expects it shown as
// day/month/year and hours:minutes.
const double kDec7 = encodeDateTime({2026, 12, 7, 9, 5, 0, 0});

// D: holds README.TXT and the folders docs (with Readme1.doc and old/) and
// readme, written in sorted tree order as the program writes catalogues.
std::string fixture(std::string_view root = "D:")
{
    // The record count given to CdcBytes must equal the records written: here 8, namely the root,
    // README.TXT, docs, Readme1.doc, notes.txt, old, readme-old.txt and readme. The first argument
    // of folder and file is the tree level, so old (level 2) sits inside docs (level 1).
    return CdcBytes("Disc", 8)
        .folder(0, root)
        .file(0, "README.TXT", 1234, kDec7)
        .folder(1, "docs")
        .file(1, "Readme1.doc", 1234567, kDec7)
        .file(1, "notes.txt", 5, kDec7)
        .folder(2, "old")
        .file(2, "readme-old.txt", 0, kDec7)
        .folder(1, "readme")
        .bytes();
}

// SearchOptions at their defaults with only the text set; tests change the flags they need
// afterwards.
SearchOptions opts(std::string text)
{
    SearchOptions o;
    o.text = std::move(text);
    return o;
}

// Asks for a stop as soon as the collector holds limit rows, so with SIZE_MAX it never stops.
// started keeps the caption of each catalogue the search begins, and progressSeen keeps every
// progress value in order.
struct StopAfter : SearchObserver {
    const Collector* collector;
    std::size_t limit;
    std::vector<std::string> started;
    std::vector<double> progressSeen;
    StopAfter(const Collector* c, std::size_t n) : collector(c), limit(n) {}
    bool stopRequested() const override { return collector->rows.size() >= limit; }
    void catalogStarted(std::size_t, std::string_view caption) override
    {
        started.emplace_back(caption);
    }
    void progress(double p) override { progressSeen.push_back(p); }
};

} // namespace

TEST(SearchAllCatalogs, RowsInDiscoveryOrderWithTrailingSeparator)
{
    test::TempDir dir;
    std::vector<CatalogSource> list{{dir.write("a.cdc", fixture()), "a.cdc"}};
    Collector c;
    // Folder ordinals count folders in file order: D: is 0, docs 1, old 2, readme 3. A matching
    // folder is reported with its own path as the folder text. With a drive root every folder text
    // ends in a backslash, and rows come in the order their records stand in the file.
    SearchOutcome out = searchAllCatalogs(list, opts("readme"), c.sink());
    EXPECT_FALSE(out.stopped);
    EXPECT_TRUE(out.problems.empty());
    EXPECT_EQ(c.summary(), "README.TXT|D:\\|0\n"
                           "Readme1.doc|D:\\docs\\|1\n"
                           "readme-old.txt|D:\\docs\\old\\|2\n"
                           "readme|D:\\readme\\|3\n");
    // Sizes carry thousands separators while sizeValue stays numeric. A folder row shows Folder as
    // its size and the fixed time text the expectation gives, since folder records are written
    // without a time.
    ASSERT_EQ(c.rows.size(), 4u);
    EXPECT_EQ(c.rows[0].catalog, "a.cdc");
    EXPECT_EQ(c.rows[0].size, "1,234");
    EXPECT_EQ(c.rows[0].modified, "07/12/2026 09:05");
    EXPECT_EQ(c.rows[1].size, "1,234,567");
    EXPECT_EQ(c.rows[1].sizeValue, 1234567.0);
    EXPECT_EQ(c.rows[3].size, "Folder");
    EXPECT_EQ(c.rows[3].modified, "30/12/1899 00:00");
    EXPECT_TRUE(c.rows[3].isFolder);

    // A root that is a Linux path takes "/" and never doubles it.
    std::vector<CatalogSource> unix{{dir.write("u.cdc", fixture("/media/cd")), "u"},
                                    {dir.write("r.cdc", fixture("/")), "r"}};
    // For the root "/media/cd" the separator becomes "/". A root of "/" alone is not doubled and
    // gives "/docs/old/".
    Collector u;
    searchAllCatalogs(unix, opts("old"), u.sink());
    EXPECT_EQ(u.summary(), "old|/media/cd/docs/old/|2\nreadme-old.txt|/media/cd/docs/old/|2\n"
                           "old|/docs/old/|2\nreadme-old.txt|/docs/old/|2\n");
    // Rows of the second source carry catalogIndex 1, its place in the list.
    EXPECT_EQ(u.rows[2].catalogIndex, 1u);
}

TEST(SearchAllCatalogs, CaseAndFoldersOnly)
{
    test::TempDir dir;
    std::vector<CatalogSource> list{{dir.write("a.cdc", fixture()), "a.cdc"}};
    SearchOptions o = opts("readme");
    // Case-sensitive, only names holding lowercase readme match, so README.TXT and Readme1.doc
    // drop out.
    o.caseSensitive = true;
    Collector sensitive;
    searchAllCatalogs(list, o, sensitive.sink());
    EXPECT_EQ(sensitive.summary(), "readme-old.txt|D:\\docs\\old\\|2\nreadme|D:\\readme\\|3\n");

    o.caseSensitive = false;
    // foldersOnly keeps folder rows alone; readme is the only folder whose name contains the text.
    o.foldersOnly = true;
    Collector folders;
    searchAllCatalogs(list, o, folders.sink());
    EXPECT_EQ(folders.summary(), "readme|D:\\readme\\|3\n");
}

TEST(SearchAllCatalogs, MissingAndDamagedCataloguesAreReportedAndSkipped)
{
    test::TempDir dir;
    std::string good = dir.write("good.cdc", fixture());
    std::string cut = dir.write("cut.cdc", fixture().substr(0, fixture().size() - 10));
    std::string shortHeader = dir.write("short.cdc", std::string("\x05\0\0\0ab", 6));
    std::string hugeDescription = dir.write("huge.cdc", test::le32(0xFFFFFFF0u) + "x");
    // The problems come back in list order with their list index. The failing sources are a
    // missing file, a copy cut 10 bytes short, a directory, a header claiming a 5-byte description
    // but holding 2 bytes, and a description length of 0xFFFFFFF0 followed by one byte. The search
    // goes on past each of them.
    std::vector<CatalogSource> list{{dir.file("missing.cdc"), "missing.cdc"},
                                    {cut, "cut.cdc"},
                                    {dir.path(), "a folder"},
                                    {shortHeader, "short.cdc"},
                                    {hugeDescription, "huge.cdc"},
                                    {good, "good.cdc"}};
    Collector c;
    SearchOutcome out = searchAllCatalogs(list, opts("readme"), c.sink());
    // Five problems for six sources, since only good.cdc reads through. The missing file's message
    // is checked word for word; the cut file's message only has to name its path.
    ASSERT_EQ(out.problems.size(), 5u);
    EXPECT_EQ(out.problems[0].index, 0u);
    EXPECT_TRUE(out.problems[0].result.failed());
    EXPECT_EQ(out.problems[0].result.message, "Cannot open file " + dir.file("missing.cdc"));
    EXPECT_EQ(out.problems[1].index, 1u);
    EXPECT_EQ(out.problems[1].result.status, IoResult::Status::Damaged);
    EXPECT_NE(out.problems[1].result.message.find(cut), std::string::npos);
    EXPECT_TRUE(out.problems[2].result.failed());
    EXPECT_EQ(out.problems[3].result.status, IoResult::Status::Damaged);
    EXPECT_EQ(out.problems[4].result.status, IoResult::Status::Damaged);
    // The damaged file's rows up to the cut, then all of the good one's.
    std::vector<std::string> catalogs;
    // The cut catalogue still delivers its three matches before the cut, while the last record,
    // the readme folder, is not delivered. Then good.cdc gives all four of its matches.
    for (const Row& r : c.rows)
        catalogs.push_back(r.catalog);
    EXPECT_EQ(catalogs, (std::vector<std::string>{"cut.cdc", "cut.cdc", "cut.cdc", "good.cdc",
                                                  "good.cdc", "good.cdc", "good.cdc"}));
}

// A pipe cannot seek: a description longer than the read block is read
// past, not mistaken for records.
TEST(SearchAllCatalogs, PipeWithALongDescription)
{
    // The fixture's records behind a 600,000-byte description.
    std::string bytes = fixture();
    // The first four bytes hold the description length. Skipping them and the description leaves
    // the record part, which is then placed behind a 600,000-byte description of 'r' characters
    // with its new length.
    std::uint32_t descLength;
    std::memcpy(&descLength, bytes.data(), 4);
    std::string longer = test::le32(600000) + std::string(600000, 'r') + bytes.substr(4 + descLength);

    test::TempDir dir;
    std::string file = dir.write("long.cdc", longer);
    Collector fromFile;
    SearchOutcome out = searchAllCatalogs(std::vector<CatalogSource>{{file, "c"}}, opts("readme"),
                                          fromFile.sink());
    ASSERT_TRUE(out.problems.empty());
    ASSERT_EQ(fromFile.rows.size(), 4u);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe holds only a limited amount of data, so the bytes are written from a second thread
    // while the search reads. Closing the write end gives the reader its end of file. A short or
    // failed write ends the loop.
    std::thread writer([&] {
        std::size_t at = 0;
        while (at < longer.size()) {
            ssize_t n = ::write(fds[1], longer.data() + at, longer.size() - at);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    SearchOptions options = opts("readme");
    // The read end is opened by name through /proc/self/fd, and RegularFileOrStream lets the
    // search accept this non-regular file. Its rows must equal the ones read from the plain file.
    options.accepted = CatalogInput::RegularFileOrStream;
    Collector fromPipe;
    out = searchAllCatalogs(
        std::vector<CatalogSource>{{"/proc/self/fd/" + std::to_string(fds[0]), "c"}}, options,
        fromPipe.sink());
    ::close(fds[0]);
    writer.join();
    EXPECT_TRUE(out.problems.empty());
    EXPECT_EQ(fromPipe.summary(), fromFile.summary());
}

TEST(SearchAllCatalogs, StopKeepsRowsSoFarAndProgressAtItsPoints)
{
    test::TempDir dir;
    std::string a = dir.write("a.cdc", fixture());
    std::vector<CatalogSource> list{{a, "first"}, {a, "second"}};
    Collector c;
    // With a limit of 2 the search stops inside the first source. Two rows are kept, stopped is
    // set, and the second source never starts, so only the caption "first" is recorded.
    StopAfter observer(&c, 2);
    SearchOutcome out = searchAllCatalogs(list, opts("readme"), c.sink(), &observer);
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(observer.started, std::vector<std::string>{"first"});

    // Updates before every k-th record, k a power of two giving 64 to 128
    // of them, at most 1,024 records apart; none for an empty catalogue.
    struct Case {
        int records;
        std::size_t updates;
        double second, last;
    };
    // Traced for 25 records: k = 1, so there are updates at records 0 to 24, 25 in all. The second
    // is 1*100/25 = 4 and the last 24*100/25 = 96. For 2,500 records, k = 32 gives updates at 0,
    // 32, … 2,496: 79 in all, second 1.28, last 99.84. For 70,000 records, k = 512 would give
    // about 136 updates, so the 1,024 cap applies: 0 to 69,632, 69 updates.
    const Case cases[] = {
        {25, 25, 4.0, 96.0},                                      // every record
        {2500, 79, 1.28, 99.84},                                  // every 32nd
        {70000, 69, 1024 * 100.0 / 70000, 69632 * 100.0 / 70000}, // every 1,024th
    };
    for (const Case& t : cases) {
        CdcBytes many("", static_cast<std::uint32_t>(t.records));
        many.folder(0, "D:");
        for (int i = 1; i < t.records; ++i)
            many.file(0, "f" + std::to_string(i), i, 0);
        std::vector<CatalogSource> two{{dir.write("m.cdc", many.bytes()), "m"},
                                       {dir.write("e.cdc", CdcBytes("", 0).bytes()), "e"}};
        Collector all;
        StopAfter never(&all, SIZE_MAX);
        // The empty second catalogue adds no progress values, so the counts above belong to the
        // first catalogue alone.
        out = searchAllCatalogs(two, opts("f"), all.sink(), &never);
        EXPECT_FALSE(out.stopped);
        ASSERT_EQ(never.progressSeen.size(), t.updates) << t.records;
        EXPECT_EQ(never.progressSeen[0], 0.0);
        EXPECT_EQ(never.progressSeen[1], t.second) << t.records;
        EXPECT_EQ(never.progressSeen.back(), t.last) << t.records;
        // Every file f1 to f(n-1) matches f; the root D: does not, so the rows number records
        // minus one.
        EXPECT_EQ(all.rows.size(), static_cast<std::size_t>(t.records - 1));
    }
}

TEST(SearchAllCatalogs, OddRecordsArePlacedAsLoadingPlacesThem)
{
    // A file before any folder and a record of unknown kind are dropped; a
    // level that jumps goes one deeper; a second level-0 folder is a new root.
    test::TempDir dir;
    // The expected rows show how loading places the records. orphan-x, which comes before any
    // folder, and the kind-7 record odd-x are dropped. deep-x, claimed at level 3 under a level-0
    // root, becomes ordinal 1 directly under D:. deeper-x, also claimed at level 3, goes inside
    // deep-x as ordinal 2. E: at level 0 starts a new root, ordinal 3, holding root-x.
    std::string bytes = CdcBytes("", 7)
                            .file(0, "orphan-x", 1, 0)
                            .folder(0, "D:")
                            .folder(3, "deep-x")
                            .record(7, 0, "odd-x")
                            .folder(3, "deeper-x")
                            .folder(0, "E:")
                            .file(0, "root-x", 1, 0)
                            .bytes();
    std::vector<CatalogSource> list{{dir.write("o.cdc", bytes), "o"}};
    Collector c;
    searchAllCatalogs(list, opts("x"), c.sink());
    EXPECT_EQ(c.summary(),
              "deep-x|D:\\deep-x\\|1\ndeeper-x|D:\\deep-x\\deeper-x\\|2\nroot-x|E:\\|3\n");
}

// Over a file far larger than one read block, the scan of whole buffers must
// find exactly the names that matching them one by one finds, with the
// folder text and ordinal of the loaded tree.
TEST(SearchAllCatalogs, AgreesWithLoadedCatalogueOnALargeFile)
{
    std::mt19937 rng(11);
    const char* parts[] = {"Photo", "photo", "IMG", "readme", "x", "data", "\xC3\xA9t\xC3\xA9",
                           "K",     "_"};
    auto randomName = [&] {
        std::string s;
        std::size_t n = 1 + rng() % 6;
        for (std::size_t i = 0; i < n; ++i)
            s += parts[rng() % std::size(parts)];
        return s;
    };
    const std::uint32_t records = 120000;
    CdcBytes bytes("big", records);
    bytes.folder(0, "D:");
    unsigned level = 0;
    for (std::uint32_t i = 1; i < records; ++i) {
        if (rng() % 20 == 0) {
            // About one record in twenty opens a folder. From the root the new level is 1;
            // otherwise it is between 1 and one more than the current level, capped at 6. For
            // example, from level 2, rng() % 3 gives 1, 2 or 3. Files go into the current folder.
            level = level == 0 ? 1 : 1 + static_cast<unsigned>(rng() % std::min(level + 1, 6u));
            bytes.folder(static_cast<std::uint8_t>(level), randomName());
        } else {
            bytes.file(static_cast<std::uint8_t>(level), randomName(),
                       static_cast<double>(rng() % 100000), 45000.5);
        }
    }
    test::TempDir dir;
    std::string path = dir.write("big.cdc", bytes.bytes());
    // The file must exceed 2 MiB, so that the scan spans more than one read block.
    ASSERT_GT(bytes.bytes().size(), std::size_t{2} << 20);

    Catalog loaded;
    ASSERT_TRUE(parseCatalog(bytes.bytes().data(), bytes.bytes().size(), loaded).ok());
    for (const char* text : {"photo", "Photo", "readme", "ÉTÉ", "k", "_x"}) {
        for (bool sensitive : {false, true}) {
            NameMatcher m(text, sensitive);
            // Unsorted, the loaded folders stand in file order: node index = ordinal.
            std::string expected;
            // The expected text comes from matching one name at a time over the loaded tree: each
            // folder's name, then each of its files. The folder text is the folder path plus the
            // trailing backslash the file scan reports.
            for (std::uint32_t f = 0; f < loaded.folders().size(); ++f) {
                std::string folderText = loaded.folderPath(f) + "\\";
                if (m.matches(loaded.folder(f).name()))
                    expected += std::string(loaded.folder(f).name()) + "|" + folderText + "|" +
                                std::to_string(f) + "\n";
                for (const auto& rec : loaded.filesOf(f))
                    if (m.matches(rec.name()))
                        expected += std::string(rec.name()) + "|" + folderText + "|" +
                                    std::to_string(f) + "\n";
            }
            SearchOptions o = opts(text);
            o.caseSensitive = sensitive;
            Collector c;
            std::vector<CatalogSource> list{{path, "big"}};
            SearchOutcome out = searchAllCatalogs(list, o, c.sink());
            EXPECT_TRUE(out.problems.empty());
            // Case-blind, every text must find something, so an empty scan cannot pass merely by
            // agreeing with an empty expectation.
            if (!sensitive) {
                EXPECT_GT(c.rows.size(), 0u) << text;
            }
            EXPECT_TRUE(c.summary() == expected)
                << "text " << text << " case-sensitive " << sensitive;
        }
    }
}

TEST(SearchFolderTree, PreOrderRowsWithFolderPathAndAbsoluteIndex)
{
    test::TempDir dir;
    Catalog catalog;
    ASSERT_TRUE(loadCatalog(dir.write("a.cdc", fixture()), catalog).ok());
    Collector c;
    // In the loaded tree, folder texts have no trailing separator. The call returns true when the
    // walk was not stopped, as the stopped case further down shows by returning false.
    EXPECT_TRUE(searchFolderTree(catalog, catalog.roots()[0], opts("readme"), "a.cdc", c.sink()));
    EXPECT_EQ(c.summary(), "README.TXT|D:|0\n"
                           "Readme1.doc|D:\\docs|1\n"
                           "readme-old.txt|D:\\docs\\old|2\n"
                           "readme|D:\\readme|3\n");
    EXPECT_EQ(c.rows[3].size, "Folder");
    EXPECT_EQ(c.rows[3].modified, "30/12/1899 00:00");
    EXPECT_EQ(c.rows[1].catalog, "a.cdc");

    // The indices are the same as the all-catalogue search gives for the file.
    Collector all;
    std::vector<CatalogSource> list{{dir.file("a.cdc"), "a.cdc"}};
    searchAllCatalogs(list, opts("readme"), all.sink());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(all.rows[i].folderIndex, c.rows[i].folderIndex);

    std::uint32_t docs = catalog.folder(catalog.roots()[0]).children[0];
    SearchOptions o = opts("e");
    // Without subfolders, only docs' own files are tested: Readme1.doc and notes.txt contain e,
    // and old with its file is skipped.
    o.includeSubFolders = false;
    Collector own;
    searchFolderTree(catalog, docs, o, "a.cdc", own.sink());
    EXPECT_EQ(own.summary(), "Readme1.doc|D:\\docs|1\nnotes.txt|D:\\docs|1\n");

    o = opts("o");
    // With foldersOnly, the start folder itself is a candidate: docs and its subfolder old both
    // contain o.
    o.foldersOnly = true;
    Collector folders;
    searchFolderTree(catalog, docs, o, "a.cdc", folders.sink());
    EXPECT_EQ(folders.summary(), "docs|D:\\docs|1\nold|D:\\docs\\old|2\n");
}

TEST(SearchFolderTree, AbsoluteIndexFollowsTheSortedTreeAndStopEndsAtAFolder)
{
    // Written unsorted: after loading, "a" comes first in the tree, so its
    // index is 1 although it was the second folder in the file.
    Catalog catalog;
    // b is written before a, but loading sorts the tree, so a gets ordinal 1 and b ordinal 2, and
    // the rows follow the sorted order.
    std::string bytes = CdcBytes("", 5)
                            .folder(0, "/")
                            .folder(1, "b")
                            .file(1, "hit-b", 1, 0)
                            .folder(1, "a")
                            .file(1, "hit-a", 1, 0)
                            .bytes();
    test::TempDir dir;
    ASSERT_TRUE(loadCatalog(dir.write("u.cdc", bytes), catalog).ok());
    Collector c;
    searchFolderTree(catalog, 0, opts("hit"), "u", c.sink());
    EXPECT_EQ(c.summary(), "hit-a|/a|1\nhit-b|/b|2\n");

    Collector stopped;
    StopAfter observer(&stopped, 1);
    // Stopping after one row makes the call return false, and hit-a from the first folder is the
    // only row kept.
    EXPECT_FALSE(searchFolderTree(catalog, 0, opts("hit"), "u", stopped.sink(), &observer));
    EXPECT_EQ(stopped.summary(), "hit-a|/a|1\n");
}
