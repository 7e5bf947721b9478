#include "catalog/CatalogFile.h"
#include "catalog/DateTime.h"
#include "export/Listing.h"
#include "support/CatalogBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <regex>
#include <unistd.h>

#include <random>

using namespace ocat;

namespace {

struct StringSink : ListingSink {
    std::string text;
    std::vector<std::uint32_t> folders;
    bool anyThread = false; // let the listing's threads write
    void write(std::string_view t) override { text += t; }
    void folderStarted(std::uint32_t i) override { folders.push_back(i); }
    bool callableFromAnyThread() const override { return anyThread; }
};

// A file that already holds something: what the listing writes can be cut
// back to it, so lines are written while the order is still being checked.
struct FileLikeSink : StringSink {
    explicit FileLikeSink(std::string before)
    {
        text = std::move(before);
        anyThread = true;
    }
    std::size_t start = std::string::npos;
    int takenBack = 0;
    bool canTakeBackFromHere() override
    {
        start = text.size();
        return true;
    }
    void takeBack() override
    {
        ASSERT_NE(start, std::string::npos);
        text.resize(start);
        ++takenBack;
    }
};

// A random tree whose sibling names collide in case and accents, so that
// order and paths matter.
Catalog randomCatalog(std::mt19937& rng, std::string_view root)
{
    const char* parts[] = {"a", "B", "b", "\xC3\xA9", "Z", "1", " ", "."};
    auto name = [&] {
        std::string s;
        // Some long ones: names up to 32 bytes and past it are copied and
        // measured in different ways.
        for (std::size_t i = 0, n = 1 + rng() % (rng() % 4 == 0 ? 30 : 4); i < n; ++i)
            s += parts[rng() % std::size(parts)];
        return s;
    };
    Catalog c;
    std::vector<std::uint32_t> folders{c.addFolder(kNoFolder, root)};
    for (int i = 0, n = 1 + static_cast<int>(rng() % 25); i < n; ++i)
        folders.push_back(c.addFolder(folders[rng() % folders.size()], name()));
    // Files in one run per folder, as the model requires.
    for (std::uint32_t f : folders)
        for (int k = 0, n = static_cast<int>(rng() % 4); k < n; ++k)
            c.addFile(f, static_cast<double>(rng() % 5000000),
                      40000 + static_cast<double>(rng() % 200000) / 17.0, name() + ".txt");
    return c;
}

ListingOptions randomOptions(std::mt19937& rng)
{
    ListingOptions o;
    o.lineEnd = rng() % 2 ? "\n" : "\r\n";
    o.levelLimit = static_cast<int>(rng() % 5) - 1;
    o.showFolders = rng() % 4 != 0;
    o.showFiles = rng() % 4 != 0;
    o.fullPaths = rng() % 2;
    o.layout = rng() % 2 ? ListingOptions::Layout::Custom : ListingOptions::Layout::Columns;
    o.sizeDetail = rng() % 3 != 0;
    o.dateDetail = rng() % 3 != 0;
    o.pathWidth = static_cast<int>(rng() % (rng() % 2 ? 12 : 48));
    o.indent = rng() % 2;
    o.detailSeparator = rng() % 2 ? "," : "    ";
    return o;
}

// The folder a path names, as the command line looks it up.
std::uint32_t folderByPath(const Catalog& c, std::string path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (std::uint32_t i = 0; i < c.folders().size(); ++i)
            if (c.folderPath(i) == path)
                return i;
        if (path.size() < 2 || (path.back() != '/' && path.back() != '\\'))
            break;
        path.pop_back();
    }
    return kNoFolder;
}

} // namespace

// Read straight from the file, the listing must be byte for byte the one of
// the loaded catalogue, for sorted files, truncated ones and every option;
// a file whose folders loading would reorder is refused before any output.
TEST(ListingFromFile, SameAsTheLoadedCatalogue)
{
    test::TempDir dir;
    std::mt19937 rng(5);
    int listed = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        Catalog made =
            randomCatalog(rng, round % 3 == 0 ? "/" : (round % 3 == 1 ? "D:" : "/media/cd"));
        bool sorted = rng() % 3 != 0;
        if (sorted)
            made.sortTree();
        std::string bytes = serializeCatalog(made);
        if (rng() % 4 == 0)
            bytes.resize(rng() % bytes.size());
        std::string path = dir.write("c.cdc", bytes);

        Catalog loaded;
        IoResult io = loadCatalog(path, loaded);
        ListingOptions o = randomOptions(rng);
        std::string start;
        bool withStart = !loaded.empty() && rng() % 2;
        std::uint32_t startFolder = loaded.empty() ? kNoFolder : loaded.roots().front();
        if (withStart) {
            start = loaded.folderPath(static_cast<std::uint32_t>(rng() % loaded.folders().size()));
            if (rng() % 3 == 0)
                start += folderSeparator(loaded.folder(0).name());
            startFolder = folderByPath(loaded, start);
        }
        StringSink expected;
        if (startFolder != kNoFolder)
            generateListing(loaded, startFolder, o, expected);

        StringSink got;
        FileListing r = listCatalogFile(path, withStart ? &start : nullptr, o, got);
        // Cut into parts of a few records, made on several threads.
        ListingOptions split = o;
        split.threads = 1 + static_cast<unsigned>(rng() % 3);
        split.partBytes = 1 + rng() % 300;
        StringSink gotSplit;
        gotSplit.anyThread = rng() % 2;
        // Sometimes little may wait: parts then wait for the writing.
        if (rng() % 2)
            split.heldBytes = rng() % 2000;
        FileListing rSplit = listCatalogFile(path, withStart ? &start : nullptr, split, gotSplit);
        EXPECT_EQ(rSplit.status, r.status) << "round " << round;
        EXPECT_EQ(rSplit.io.message, r.io.message) << "round " << round;
        EXPECT_EQ(gotSplit.text, got.text) << "round " << round;
        EXPECT_EQ(gotSplit.folders, got.folders) << "round " << round;
        if (r.status == FileListing::Status::NotInTreeOrder) {
            ASSERT_FALSE(sorted) << "round " << round;
            EXPECT_EQ(got.text, "");
            ++refused;
            continue;
        }
        ASSERT_EQ(r.status, FileListing::Status::Listed) << "round " << round;
        EXPECT_EQ(r.io.status, io.status) << "round " << round;
        ASSERT_EQ(got.text, expected.text) << "round " << round << " start '" << start << "'";
        EXPECT_EQ(got.folders, expected.folders) << "round " << round;
        ++listed;
    }
    EXPECT_GT(listed, 200);
    EXPECT_GT(refused, 20);
}

// Thousands of parts of a record or two, made on several threads that run
// far ahead of the writing (or are held back at once): the lines come out in
// the file's order, as one thread writes them.
TEST(ListingFromFile, ManySmallPartsComeOutInOrder)
{
    test::TempDir dir;
    constexpr int kFolders = 200, kFiles = 20;
    test::CdcBytes made("", 1 + kFolders * (1 + kFiles));
    made.folder(0, "/");
    for (int f = 0; f < kFolders; ++f) {
        made.folder(1, "folder" + std::to_string(1000 + f));
        for (int k = 0; k < kFiles; ++k)
            made.file(2, "file" + std::to_string(k) + ".txt", 1000.0 * k + f, 40000.0 + f);
    }
    const std::string path = dir.write("c.cdc", made.bytes());
    ListingOptions o;
    o.fullPaths = true;
    StringSink one;
    ASSERT_TRUE(listCatalogFile(path, nullptr, o, one).io.ok());
    ASSERT_EQ(std::count(one.text.begin(), one.text.end(), '\n'), 1 + kFolders * (1 + kFiles));
    for (bool anyThread : {false, true}) {
        for (std::size_t held : {std::size_t{0}, o.heldBytes}) {
            ListingOptions split = o;
            split.threads = 4;
            split.partBytes = 40;
            split.heldBytes = held;
            StringSink many;
            many.anyThread = anyThread;
            ASSERT_TRUE(listCatalogFile(path, nullptr, split, many).io.ok());
            EXPECT_EQ(many.text, one.text) << "held " << held << " any thread " << anyThread;
            EXPECT_EQ(many.folders, one.folders) << "held " << held << " any thread " << anyThread;
        }
    }
    // Written while the order is checked, still in order and after what the
    // file held.
    ListingOptions split = o;
    split.threads = 4;
    split.partBytes = 40;
    FileLikeSink file("before\n");
    ASSERT_TRUE(listCatalogFile(path, nullptr, split, file).io.ok());
    EXPECT_EQ(file.text, "before\n" + one.text);
    EXPECT_EQ(file.folders, one.folders);
    EXPECT_EQ(file.takenBack, 0);
}

// The usual line (columns, right-aligned values, a one-byte line end) is
// made by a path of its own; values and names it does not cover (sizes that
// are no whole number below 10^15, dates outside the years 1-9999, names
// wider than the column or past 32 bytes) must come out as the general path
// makes them.
TEST(ListingFromFile, TheUsualLineAndWhatItCannotHold)
{
    test::TempDir dir;
    const double sizes[] = {0,
                            7,
                            999,
                            1000,
                            123456789012345.0,
                            1e15,
                            1e20,
                            2.5,
                            -3,
                            std::nan(""),
                            std::numeric_limits<double>::infinity()};
    const double dates[] = {0, 40000.5, -700000, std::nan(""), 2958465.9999999, 1e300, 45000.25};
    const std::string names[] = {"a.txt", "caf\xC3\xA9.txt", std::string(31, 'n'),
                                 std::string(40, 'l') + ".txt", "x"};
    test::CdcBytes made("", 1 + static_cast<std::uint32_t>(std::size(sizes) * std::size(dates)));
    made.folder(0, "/");
    std::size_t k = 0;
    for (double size : sizes)
        for (double date : dates)
            made.file(1, names[k++ % std::size(names)], size, date);
    const std::string path = dir.write("c.cdc", made.bytes());
    Catalog loaded;
    ASSERT_TRUE(loadCatalog(path, loaded).ok());
    for (const char* lineEnd : {"\n", "\r\n"}) {
        for (int width : {0, 12, 30, 100}) {
            ListingOptions o;
            o.lineEnd = lineEnd;
            o.pathWidth = width;
            StringSink got;
            ASSERT_TRUE(listCatalogFile(path, nullptr, o, got).io.ok());
            EXPECT_EQ(got.text, listingText(loaded, loaded.roots().front(), o))
                << "width " << width << (o.lineEnd.size() == 1 ? ", LF" : ", CR LF");
        }
    }
}

// Names read from the file are measured for the path column without a loop
// over their bytes: a two-byte character at any place of names of every
// length up to past 32 bytes must count as one, as in the loaded catalogue.
TEST(ListingFromFile, NamesOfEveryLengthAreMeasuredInCharacters)
{
    test::TempDir dir;
    std::vector<std::string> names;
    for (std::size_t length = 2; length <= 40; ++length) {
        for (std::size_t at = 0; at + 2 <= length; ++at) {
            std::string name(length, 'x');
            name.replace(at, 2, "\xC3\xA9");
            names.push_back(name);
        }
    }
    test::CdcBytes made("", static_cast<std::uint32_t>(1 + names.size()));
    made.folder(0, "/");
    for (const std::string& name : names)
        made.file(1, name, 12345, 40000.5);
    const std::string path = dir.write("c.cdc", made.bytes());
    Catalog loaded;
    ASSERT_TRUE(loadCatalog(path, loaded).ok());
    for (int width : {0, 20, 31, 38, 100}) {
        ListingOptions o;
        o.pathWidth = width;
        StringSink expected, got;
        generateListing(loaded, loaded.roots().front(), o, expected);
        ASSERT_TRUE(listCatalogFile(path, nullptr, o, got).io.ok());
        EXPECT_EQ(got.text, expected.text) << "path width " << width;
    }
}

// The order check keeps the last name of each depth where the file was read
// until the next block is read: a catalogue of several blocks is checked
// across their edges, sorted or with one folder out of place.
TEST(ListingFromFile, OrderIsCheckedAcrossReadBlocks)
{
    test::TempDir dir;
    constexpr int kFolders = 24000; // about 600 KB: the file is read in several blocks
    for (int misplaced : {-1, 9000, kFolders - 1}) {
        test::CdcBytes made("", 1 + 2 * kFolders);
        made.folder(0, "/");
        for (int f = 0; f < kFolders; ++f) {
            // Zero-padded numbers sort as they count; the misplaced one
            // takes a name that sorts before its elder sibling's.
            const int n = f == misplaced ? f - 2 : f;
            std::string name = std::to_string(100000 + n);
            made.folder(1, "f" + name);
            made.folder(2, "g" + name);
        }
        const std::string path = dir.write("c.cdc", made.bytes());
        StringSink got;
        FileListing r = listCatalogFile(path, nullptr, ListingOptions{}, got);
        // A sink that can take lines back gets them while the file is checked
        // (small parts on two threads: many are written before a misplaced
        // folder at the end is met), and then none of them.
        ListingOptions early;
        early.threads = 2;
        early.partBytes = 512;
        FileLikeSink file("before\n");
        FileListing rEarly = listCatalogFile(path, nullptr, early, file);
        if (misplaced >= 0) {
            EXPECT_EQ(r.status, FileListing::Status::NotInTreeOrder) << misplaced;
            EXPECT_EQ(got.text, "");
            EXPECT_EQ(rEarly.status, FileListing::Status::NotInTreeOrder) << misplaced;
            EXPECT_EQ(file.text, "before\n") << misplaced;
            EXPECT_EQ(file.takenBack, 1) << misplaced;
            continue;
        }
        ASSERT_EQ(r.status, FileListing::Status::Listed);
        Catalog loaded;
        ASSERT_TRUE(loadCatalog(path, loaded).ok());
        EXPECT_EQ(got.text, listingText(loaded, loaded.roots().front(), ListingOptions{}));
        ASSERT_EQ(rEarly.status, FileListing::Status::Listed);
        EXPECT_EQ(file.text, "before\n" + got.text);
        EXPECT_EQ(file.takenBack, 0);
    }
}

// A file that loses records between the two passes gives the lines up to
// where it now ends, and says it is damaged rather than that all went well.
TEST(ListingFromFile, FileCutShortWhileListedIsReportedDamaged)
{
    test::TempDir dir;
    test::CdcBytes made("", 1 + 40 * 6);
    made.folder(0, "/");
    for (int f = 0; f < 40; ++f) {
        made.folder(1, "folder" + std::to_string(100 + f));
        for (int k = 0; k < 5; ++k)
            made.file(2, "file" + std::to_string(k) + ".txt", 1000.0 * k, 40000.0 + f);
    }
    // One thread; then three that write what they make, with nothing made
    // ahead beyond two parts each, so the parts past the cut are read after it.
    for (unsigned threads : {1u, 3u}) {
        const std::string path = dir.write("c.cdc", made.bytes());
        ListingOptions o;
        o.partBytes = 256;
        o.threads = threads;
        o.heldBytes = 0;
        StringSink whole;
        ASSERT_TRUE(listCatalogFile(path, nullptr, o, whole).io.ok());

        struct CuttingSink : StringSink {
            std::string path;
            bool anyThread = false;
            void folderStarted(std::uint32_t i) override
            {
                if (i == 1) {
                    ASSERT_EQ(::truncate(path.c_str(), 2000), 0);
                }
            }
            bool callableFromAnyThread() const override { return anyThread; }
        } cut;
        cut.path = path;
        cut.anyThread = threads > 1;
        FileListing r = listCatalogFile(path, nullptr, o, cut);
        EXPECT_EQ(r.status, FileListing::Status::Listed);
        EXPECT_EQ(r.io.status, IoResult::Status::Damaged) << threads;
        EXPECT_TRUE(
            std::regex_match(r.io.message, std::regex(".* it ends after [0-9]+ of 241 records\\.")))
            << r.io.message;
        EXPECT_FALSE(cut.text.empty());
        EXPECT_LT(cut.text.size(), whole.text.size());
        EXPECT_EQ(whole.text.substr(0, cut.text.size()), cut.text);
    }
}

TEST(ListingFromFile, MissingFileAndUnknownFolder)
{
    test::TempDir dir;
    StringSink sink;
    FileListing r = listCatalogFile(dir.file("none.cdc"), nullptr, ListingOptions{}, sink);
    EXPECT_TRUE(r.io.failed());
    EXPECT_EQ(r.io.message, "Cannot open file " + dir.file("none.cdc"));

    std::string path =
        dir.write("a.cdc", test::CdcBytes("", 2).folder(0, "D:").folder(1, "x").bytes());
    std::string nowhere = "D:\\y";
    r = listCatalogFile(path, &nowhere, ListingOptions{}, sink);
    EXPECT_EQ(r.status, FileListing::Status::NoSuchFolder);
    EXPECT_EQ(sink.text, "");
}
