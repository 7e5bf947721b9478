#include "search/index/IndexCache.h"
#include "search/index/NameIndex.h"

#include "catalog/AtomicFile.h"
#include "catalog/CatalogFile.h"
#include "catalog/FileDescriptor.h"
#include "catalog/RecordReader.h"
#include "search/CaseFold.h"
#include "search/SearchEngine.h"
#include "support/CatalogBuilder.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <ctime>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ocat;
using test::CdcBytes;

namespace {

using Status = IndexedSearchResult::Status;

// Every field of every row, one line each.
struct Rows {
    std::string text;
    SearchRowSink sink()
    {
        return [this](const SearchRow& r) {
            text += std::string(r.name) + "|" + std::string(r.folder) + "|" +
                    std::string(r.catalog) + "|" + std::string(r.sizeText) + "|" +
                    std::string(r.modifiedText) + "|" + std::to_string(r.size) + "|" +
                    std::to_string(r.modified) + "|" + (r.isFolder ? "D" : "F") + "|" +
                    std::to_string(r.folderIndex) + "|" + std::to_string(r.catalogIndex) + "\n";
        };
    }
};

// Name pieces that exercise the folding: cases, letters whose folds are
// ASCII (U+0130, U+212A), multi-byte letters, Windows-1252 bytes that are no
// UTF-8, control bytes (some equal to the index's own separators), blanks.
const char* const kPieces[] = {
    "Photo", "photo", "IMG", "readme", "x", "K", "_", " ", ".txt", "\xC3\xA9t\xC3\xA9",
    "\xC3\x89T\xC3\x89", "\xC4\xB0", "\xE2\x84\xAA", "\xC3\x9F", "\xCE\xA9", "\xE9", "\xC9",
    "\x01", "\x03", "\x7F", "ab", "a", "Z9", "dorix", "ka", "lo"};

std::string randomName(std::mt19937& rng, unsigned maxPieces = 5)
{
    std::string s;
    std::size_t n = rng() % (maxPieces + 1); // empty names too
    for (std::size_t i = 0; i < n; ++i)
        s += kPieces[rng() % std::size(kPieces)];
    return s.substr(0, 255);
}

// A catalogue with the odd records a file may hold: files before the first
// folder, level jumps, records of unknown kind, several roots, a drive root.
std::string randomCatalogue(std::mt19937& rng, std::uint32_t records)
{
    CdcBytes bytes("random", records);
    unsigned level = 0;
    bool anyFolder = false;
    for (std::uint32_t i = 0; i < records; ++i) {
        const auto pick = static_cast<unsigned>(rng() % 100);
        if (i == 0 && pick < 30) {
            bytes.file(0, randomName(rng), 12, 40000.25);
        } else if (!anyFolder || pick < 8) {
            if (!anyFolder || rng() % 40 == 0) {
                level = 0;
                bytes.folder(0, rng() % 2 ? "D:" : "/media/cd");
            } else {
                level = 1 + static_cast<unsigned>(rng() % std::min(level + 2, 9u));
                bytes.folder(static_cast<std::uint8_t>(level), randomName(rng));
            }
            anyFolder = true;
        } else if (pick < 10) {
            bytes.record(static_cast<std::uint8_t>(2 + rng() % 200), 1, randomName(rng), 5, 5);
        } else {
            bytes.file(static_cast<std::uint8_t>(level), randomName(rng),
                       static_cast<double>(rng() % 5000000) + static_cast<double>(rng() % 4) * 0.5,
                       36000.0 + static_cast<double>(rng() % 20000) / 7.0);
        }
    }
    return bytes.bytes();
}

std::string randomText(std::mt19937& rng, const std::string& catalogue)
{
    switch (rng() % 5) {
    case 0: { // a piece of some name, cases changed at random
        std::size_t at = 8 + rng() % (catalogue.size() - 8);
        std::string s = catalogue.substr(at, 1 + rng() % 6);
        for (char& c : s)
            if (rng() % 3 == 0 && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
        return s;
    }
    case 1: // one or two characters
        return std::string(kPieces[rng() % std::size(kPieces)]).substr(0, 1 + rng() % 2);
    case 2: // a long text, rarely found
        return randomName(rng, 9) + "photo";
    default:
        return randomName(rng, 2) + kPieces[rng() % std::size(kPieces)];
    }
}

SearchOptions options(const std::string& text, bool caseSensitive, bool foldersOnly,
                      const std::string& indexFolder = {})
{
    SearchOptions o;
    o.text = text;
    o.caseSensitive = caseSensitive;
    o.foldersOnly = foldersOnly;
    o.nameIndexFolder = indexFolder;
    return o;
}

std::string scanned(const CatalogSource& source, const SearchOptions& o)
{
    Rows rows;
    SearchOptions plain = o;
    plain.nameIndexFolder.clear();
    searchAllCatalogs(std::span(&source, 1), plain, rows.sink());
    return rows.text;
}

// The index's answer, even where a scan would be as fast.
std::string indexed(const CatalogSource& source, const SearchOptions& o, Status* status = nullptr,
                    IndexUse use = IndexUse::Always)
{
    Rows rows;
    IndexedSearchResult r = searchWithNameIndex(source, 0, o, rows.sink(), use);
    if (status)
        *status = r.status;
    return rows.text;
}

// Through searchAllCatalogs on a list naming the catalogue twice, with an
// observer (rows then pass the record-by-record delivery) on `threads`.
std::string searchedTwice(const CatalogSource& source, const SearchOptions& o, unsigned threads)
{
    struct Listener : SearchObserver {
        void progress(double) override {}
    } listener;
    Rows rows;
    SearchOptions with = o;
    with.threads = threads;
    const CatalogSource list[] = {source, {source.path, source.caption + "'"}};
    searchAllCatalogs(list, with, rows.sink(), &listener);
    return rows.text;
}

bool holdsSeparatorByte(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 3)
            return true;
    return false;
}

} // namespace

// The heart of it: on random catalogues, for random texts and every option,
// the index gives exactly the scanning search's rows, field for field.
TEST(NameIndex, AnswersExactlyAsTheScanOnRandomCatalogues)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        // Small ones, and one spanning many blocks and read buffers.
        const auto records = static_cast<std::uint32_t>(seed == 6 ? 60000 : 1 + rng() % 700);
        const std::string path =
            dir.write("c" + std::to_string(seed) + ".cdc", randomCatalogue(rng, records));
        ASSERT_TRUE(buildNameIndex(path, cache).ok());
        const CatalogSource source{path, "c" + std::to_string(seed)};
        std::string bytes = test::readFile(path);
        for (int t = 0; t < (seed == 6 ? 40 : 60); ++t) {
            const std::string text = randomText(rng, bytes);
            for (bool sensitive : {false, true}) {
                for (bool foldersOnly : {false, true}) {
                    SearchOptions o = options(text, sensitive, foldersOnly, cache);
                    Status status;
                    std::string got = indexed(source, o, &status);
                    if (holdsSeparatorByte(text)) {
                        EXPECT_EQ(status, Status::Scan);
                        continue;
                    }
                    ASSERT_EQ(status, Status::Answered) << "text '" << text << "' seed " << seed;
                    const std::string expected = scanned(source, o);
                    ASSERT_EQ(got, expected)
                        << "text '" << text << "' case-sensitive " << sensitive
                        << " folders only " << foldersOnly << " seed " << seed;
                    // Left to the scan or not, nothing but the scan's rows.
                    got = indexed(source, o, &status, IndexUse::WhenFaster);
                    EXPECT_TRUE(status == Status::Scan ? got.empty() : got == expected);
                    // And so through the search of a list, on one thread or several.
                    SearchOptions plain = o;
                    plain.nameIndexFolder.clear();
                    const std::string twice = searchedTwice(source, plain, 1);
                    for (unsigned threads : {1u, 3u})
                        ASSERT_EQ(searchedTwice(source, o, threads), twice)
                            << "text '" << text << "' threads " << threads << " seed " << seed;
                }
            }
        }
    }
}

// Through searchAllCatalogs: indexed and unindexed catalogues in one list
// keep the list's order and positions; the unindexed one is named for a build.
TEST(NameIndex, MixedListKeepsOrderAndNamesTheUnindexed)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    std::mt19937 rng(7);
    std::vector<CatalogSource> list;
    for (int i = 0; i < 3; ++i) {
        std::string path = dir.write("m" + std::to_string(i) + ".cdc", randomCatalogue(rng, 400));
        list.push_back({path, "m" + std::to_string(i)});
    }
    ASSERT_TRUE(buildNameIndex(list[0].path, cache).ok());
    ASSERT_TRUE(buildNameIndex(list[2].path, cache).ok());
    list.push_back(list[1]); // named twice: listed twice, in order
    for (unsigned threads : {1u, 3u}) {
        for (const char* text : {"photo", "a", "\xC3\xA9"}) {
            Rows plain, fast;
            searchAllCatalogs(list, options(text, false, false), plain.sink());
            SearchOptions o = options(text, false, false, cache);
            o.threads = threads;
            SearchOutcome out = searchAllCatalogs(list, o, fast.sink());
            EXPECT_EQ(fast.text, plain.text) << text << " threads " << threads;
            EXPECT_EQ(out.unindexed, (std::vector<std::size_t>{1, 3})) << threads;
        }
    }
}

// A changed catalogue is never answered from its old index, whether it was
// replaced, rewritten in place, or rewritten keeping size and modification
// time; a build makes the index answer again.
TEST(NameIndex, StaleIndexIsNotUsedAndRebuildsFresh)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    std::mt19937 rng(3);
    const std::string path = dir.write("s.cdc", randomCatalogue(rng, 300));
    const CatalogSource source{path, "s"};
    ASSERT_TRUE(buildNameIndex(path, cache).ok());
    SearchOptions o = options("o", false, false, cache);
    Status status;
    indexed(source, o, &status);
    ASSERT_EQ(status, Status::Answered);

    auto sameSizeInPlace = [&] {
        // Same length, other names, modification time put back.
        struct stat before {};
        ::stat(path.c_str(), &before);
        std::string bytes = test::readFile(path);
        for (std::size_t i = bytes.size() / 2; i < bytes.size(); ++i)
            if (bytes[i] == 'o')
                bytes[i] = 'p';
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        timespec times[2] = {before.st_atim, before.st_mtim};
        ::futimens(fd, times);
        ::close(fd);
    };
    auto replaced = [&] { dir.write("s.cdc", randomCatalogue(rng, 500)); };
    auto grownInPlace = [&] {
        std::string bytes = test::readFile(path);
        bytes += "trailing bytes";
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    for (const auto& change : {std::function<void()>(sameSizeInPlace),
                               std::function<void()>(replaced), std::function<void()>(grownInPlace)}) {
        change();
        std::string got = indexed(source, o, &status);
        EXPECT_EQ(status, Status::Rebuild);
        EXPECT_EQ(got, "");
        Rows all;
        SearchOutcome out = searchAllCatalogs(std::span(&source, 1), o, all.sink());
        EXPECT_EQ(all.text, scanned(source, o));
        EXPECT_EQ(out.unindexed, std::vector<std::size_t>{0});
        ASSERT_TRUE(buildNameIndex(path, cache).ok());
        EXPECT_EQ(indexed(source, o, &status), scanned(source, o));
        EXPECT_EQ(status, Status::Answered);
    }
}

// Any single damaged byte, and any cut, is either harmless (bytes no query
// reads) or found: the rows are always the scan's.
TEST(NameIndex, DamagedIndexIsNeverTrusted)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    std::mt19937 rng(5);
    const std::string path = dir.write("d.cdc", randomCatalogue(rng, 1200));
    const CatalogSource source{path, "d"};
    ASSERT_TRUE(buildNameIndex(path, cache).ok());
    const std::string indexPath = nameIndexPathFor(path, cache);
    const std::string pristine = test::readFile(indexPath);

    const std::vector<SearchOptions> queries = {options("o", false, false, cache),
                                                options("Photo", true, false, cache),
                                                options("readme", false, true, cache)};
    std::vector<std::string> expected;
    for (const SearchOptions& o : queries)
        expected.push_back(scanned(source, o));

    // Every byte of the header, then a sample of the rest.
    int found = 0;
    for (std::size_t at = 0; at < pristine.size(); at += at < 256 ? 1 : 31 + at % 37) {
        std::string damaged = pristine;
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
        dir.write(indexPath.substr(dir.path().size() + 1), damaged);
        for (std::size_t q = 0; q < queries.size(); ++q) {
            Status status;
            std::string got = indexed(source, queries[q], &status);
            if (status == Status::Rebuild) {
                EXPECT_EQ(got, "");
                ++found;
            } else {
                ASSERT_EQ(status, Status::Answered);
                ASSERT_EQ(got, expected[q]) << "byte " << at << " query " << q;
            }
        }
    }
    EXPECT_GT(found, 0);
    // Cut short: opened without asking its size, the index is read only
    // where its header says, so a cut is found by the query that reads past
    // it; either way the rows are the scan's or none.
    for (std::size_t size : {std::size_t{0}, std::size_t{100}, pristine.size() / 2, pristine.size() - 1}) {
        dir.write(indexPath.substr(dir.path().size() + 1), pristine.substr(0, size));
        for (std::size_t q = 0; q < queries.size(); ++q) {
            Status status;
            const std::string got = indexed(source, queries[q], &status);
            if (size <= 100 || status != Status::Answered) {
                EXPECT_EQ(status, Status::Rebuild) << size;
                EXPECT_EQ(got, "") << size;
            } else {
                EXPECT_EQ(got, expected[q]) << size;
            }
        }
    }
}

// An index found under another catalogue's name (a hash collision, a copied
// cache) is not used: the path inside must be the catalogue's.
TEST(NameIndex, IndexOfAnotherCatalogueIsNotUsed)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    std::mt19937 rng(9);
    const std::string bytes = randomCatalogue(rng, 100);
    const std::string a = dir.write("a.cdc", bytes);
    const std::string b = dir.write("b.cdc", bytes);
    ASSERT_TRUE(buildNameIndex(a, cache).ok());
    dir.write(nameIndexPathFor(b, cache).substr(dir.path().size() + 1),
              test::readFile(nameIndexPathFor(a, cache)));
    Status status;
    indexed({b, "b"}, options("o", false, false, cache), &status);
    EXPECT_EQ(status, Status::Rebuild);
}

TEST(NameIndex, DamagedCataloguesGetNoIndexAndPipesAreScanned)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    std::string cut = CdcBytes("x", 3).folder(0, "D:").file(1, "a", 1, 1).bytes();
    const std::string path = dir.write("cut.cdc", cut);
    IoResult r = buildNameIndex(path, cache);
    EXPECT_EQ(r.status, IoResult::Status::Damaged);
    EXPECT_NE(r.message.find("cut.cdc"), std::string::npos);
    Status status;
    indexed({path, "cut"}, options("a", false, false, cache), &status);
    EXPECT_EQ(status, Status::Rebuild);

    EXPECT_TRUE(buildNameIndex("/dev/null", cache).failed());
    indexed({"/dev/null", "null"}, options("a", false, false, cache), &status);
    EXPECT_EQ(status, Status::Scan);
}

TEST(NameIndex, CacheFolderFollowsXdgCacheHome)
{
    const char* savedCache = std::getenv("XDG_CACHE_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string keepCache = savedCache ? savedCache : "";
    const std::string keepHome = savedHome ? savedHome : "";
    struct Case {
        const char* cache; // null: unset
        const char* expected;
    } cases[] = {
        {"/var/cache/u", "/var/cache/u/orvane-catalog/index"},
        {"/var/cache/u/", "/var/cache/u/orvane-catalog/index"},
        {"relative/cache", "/home/u/.cache/orvane-catalog/index"},
        {"", "/home/u/.cache/orvane-catalog/index"},
        {nullptr, "/home/u/.cache/orvane-catalog/index"},
    };
    ::setenv("HOME", "/home/u", 1);
    for (const Case& c : cases) {
        if (c.cache)
            ::setenv("XDG_CACHE_HOME", c.cache, 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
        EXPECT_EQ(nameIndexFolder(), c.expected) << (c.cache ? c.cache : "(unset)");
    }
    savedCache ? ::setenv("XDG_CACHE_HOME", keepCache.c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");
    savedHome ? ::setenv("HOME", keepHome.c_str(), 1) : ::unsetenv("HOME");
}

// Built side by side: results in the order given (a missing catalogue fails
// alone, one named twice is fine), and every index built answers.
TEST(NameIndex, BuildsSeveralOnThreads)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    std::mt19937 rng(11);
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i)
        paths.push_back(dir.write("b" + std::to_string(i) + ".cdc", randomCatalogue(rng, 300)));
    paths.insert(paths.begin() + 2, dir.file("missing.cdc"));
    paths.push_back(paths[0]);
    std::size_t heard = 0;
    std::vector<IoResult> results =
        buildNameIndexes(paths, cache, 3, [&](std::size_t, const IoResult&) { ++heard; });
    ASSERT_EQ(results.size(), paths.size());
    EXPECT_EQ(heard, paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(results[i].ok(), i != 2) << i;
        if (i == 2)
            continue;
        Status status;
        const CatalogSource source{paths[i], "b"};
        SearchOptions o = options("ka", false, false, cache);
        EXPECT_EQ(indexed(source, o, &status), scanned(source, o)) << i;
        EXPECT_EQ(status, Status::Answered) << i;
    }
}

namespace {

// What a query gives through a view, the catalogue's bytes given: its
// answer, and for Done its hits with their folders' names, or "" when a
// folder of a hit is found damaged.
std::string viewAnswer(const NameIndexView& view, std::string_view folded, const std::string& catalogue,
                       NameIndexView::Answer& answer)
{
    std::vector<IndexHit> hits;
    const IndexBytes records(catalogue.data(), catalogue.size());
    answer = view.find(folded, false, hits, [&] { return &records; });
    std::string text;
    for (const IndexHit& h : hits) {
        text += std::to_string(h.offset) + " " + std::to_string(h.record) + " " +
                std::string(view.hitName(h)) + " " + std::to_string(h.size) +
                (h.isFolder ? " D " : " F ");
        for (std::uint32_t f = h.folder; f != NameIndexView::kNoParent; f = view.folderParent(f)) {
            if (!view.folderIntact(f)) {
                answer = NameIndexView::Answer::Damaged;
                return {};
            }
            text += std::string(view.folderName(f)) + "<";
        }
        text += "\n";
    }
    return text;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void makeOlder(const std::string& path, int days)
{
    const timespec at[2] = {{::time(nullptr) - days * 86400, 0}, {::time(nullptr) - days * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), at, 0), 0) << path;
}

} // namespace

// Read from a file piece by piece: a damaged byte anywhere is either never
// read by the query or found, signature rows, block rows and folders alike,
// so the hits are always the undamaged index's.
TEST(NameIndex, ReadingAFileFindsEveryDamagedByteItUses)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    std::mt19937 rng(21);
    // Enough blocks for signatures, and names holding the text here and there.
    CdcBytes cdc("sig", 1400);
    cdc.folder(0, "/media/cd");
    for (std::uint32_t i = 1; i < 1400; ++i) {
        if (i % 97 == 0)
            cdc.folder(1, "Folder" + std::to_string(i));
        else
            cdc.file(1, randomName(rng) + (i % 211 == 0 ? "KaLoRen" : ""), i, 40000.0 + i);
    }
    const std::string catalogue = cdc.bytes();
    const std::string path = dir.write("sig.cdc", catalogue);
    ASSERT_TRUE(buildNameIndex(path, cache).ok());
    const std::string indexPath = nameIndexPathFor(path, cache);
    const std::string pristine = test::readFile(indexPath);
    std::string folded;
    normalizeText("kalOren", true, folded);

    NameIndexView::Answer answer;
    NameIndexView clean;
    ASSERT_TRUE(clean.open(pristine.data(), pristine.size()));
    const std::string expected = viewAnswer(clean, folded, catalogue, answer);
    ASSERT_EQ(answer, NameIndexView::Answer::Done);
    ASSERT_NE(expected, "");

    const int fd = ::open(indexPath.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    int found = 0;
    int changedUnchecked = 0;
    for (std::size_t at = 0; at < pristine.size(); ++at) {
        // Every bit of the byte: a signature bit of a block with a hit is then cleared.
        const char damaged = static_cast<char>(~pristine[at]);
        ASSERT_EQ(::pwrite(fd, &damaged, 1, static_cast<off_t>(at)), 1);
        // Blocks read in pieces, and from a mapping of the file.
        for (std::size_t mappedAbove : {SIZE_MAX, std::size_t{0}}) {
            NameIndexView view;
            view.setMappedAbove(mappedAbove);
            if (!view.open(IndexBytes(fd, pristine.size()))) {
                ++found;
            } else {
                const std::string got = viewAnswer(view, folded, catalogue, answer);
                if (answer == NameIndexView::Answer::Damaged)
                    ++found;
                else
                    ASSERT_EQ(got, expected) << "byte " << at << " mapped " << (mappedAbove == 0);
            }
        }
        // The same damage unchecked: some of it must change the answer, or
        // the bytes above were never the query's.
        std::string copy = pristine;
        copy[at] = damaged;
        NameIndexView unchecked;
        unchecked.setChecksumsChecked(false);
        if (unchecked.open(copy.data(), copy.size()) &&
            viewAnswer(unchecked, folded, catalogue, answer) != expected && answer == NameIndexView::Answer::Done)
            ++changedUnchecked;
        ASSERT_EQ(::pwrite(fd, pristine.data() + at, 1, static_cast<off_t>(at)), 1);
    }
    ::close(fd);
    EXPECT_GT(found, 0);
    EXPECT_GT(changedUnchecked, 0);
}

// A file cut short after the view opened it: a read that falls short makes
// the answer Damaged, never a crash or a partial answer; a query whose reads
// all lie before the cut answers in full.
TEST(NameIndex, FileCutShortUnderTheReaderIsDamaged)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    std::mt19937 rng(23);
    const std::string catalogue = randomCatalogue(rng, 2000);
    const std::string path = dir.write("cut.cdc", catalogue);
    const IndexBytes records(catalogue.data(), catalogue.size());
    ASSERT_TRUE(buildNameIndex(path, cache).ok());
    const std::string indexPath = nameIndexPathFor(path, cache);
    const std::string pristine = test::readFile(indexPath);
    // Read in pieces, or about to be mapped (the mapping is then refused:
    // the pages past the cut would fault).
    for (std::size_t mappedAbove : {SIZE_MAX, std::size_t{0}}) {
        for (std::size_t size : {std::size_t{0}, std::size_t{300}, pristine.size() / 2, pristine.size() - 1}) {
            dir.write(indexPath.substr(dir.path().size() + 1), pristine);
            const int fd = ::open(indexPath.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            NameIndexView view;
            view.setMappedAbove(mappedAbove);
            ASSERT_TRUE(view.open(IndexBytes(fd, pristine.size())));
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
            // One letter reads every block's row; a longer text, signature rows.
            for (const char* text : {"o", "photo"}) {
                std::vector<IndexHit> hits;
                const NameIndexView::Answer answer = view.find(text, false, hits, [&] { return &records; });
                if (size <= 300 || answer != NameIndexView::Answer::Done) {
                    EXPECT_EQ(answer, NameIndexView::Answer::Damaged) << size << text;
                    EXPECT_TRUE(hits.empty());
                } else {
                    NameIndexView whole;
                    ASSERT_TRUE(whole.open(pristine.data(), pristine.size()));
                    std::vector<IndexHit> all;
                    ASSERT_EQ(whole.find(text, false, all, [&] { return &records; }), NameIndexView::Answer::Done);
                    EXPECT_EQ(hits.size(), all.size()) << size << text;
                }
            }
            if (size <= 300) { // the folders lie beyond the cut
                EXPECT_FALSE(view.folderIntact(view.folderCount() - 1)) << size;
            }
            ::close(fd);
        }
    }
}

// The catalogue found through a linked folder, a link to it, or a path with
// "." and ".." answers from the one index built for it.
TEST(NameIndex, AnyPathToTheCatalogueFindsItsIndex)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    std::mt19937 rng(25);
    const std::string path = dir.write("real/p.cdc", randomCatalogue(rng, 500));
    dir.write("sub/keep", "");
    ASSERT_EQ(::symlink(dir.file("real").c_str(), dir.file("linked").c_str()), 0);
    ASSERT_EQ(::symlink(path.c_str(), dir.file("p-link.cdc").c_str()), 0);
    ASSERT_TRUE(buildNameIndex(path, cache).ok());
    for (const std::string& other :
         {dir.file("linked/p.cdc"), dir.file("p-link.cdc"), dir.file("sub/../real/p.cdc"),
          dir.file("real/./p.cdc"), dir.path() + "//real/p.cdc"}) {
        const CatalogSource source{other, "p"};
        const SearchOptions o = options("ka", false, false, cache);
        Status status;
        EXPECT_EQ(indexed(source, o, &status), scanned(source, o)) << other;
        EXPECT_EQ(status, Status::Answered) << other;
    }
}

// A catalogue the user may not read is left to the scan, which reports it,
// even where its index would answer without reading it (no file hits).
TEST(NameIndex, CatalogueTheUserMayNotReadIsLeftToTheScan)
{
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string cache = dir.file("cache");
    std::mt19937 rng(27);
    const std::string path = dir.write("locked.cdc", randomCatalogue(rng, 200));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can index a catalogue it may not read";
    ASSERT_TRUE(buildNameIndex(path, cache).ok()); // fresh: built after the chmod
    ASSERT_EQ(::chmod(cache.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(nameIndexPathFor(path, cache).c_str(), 0644), 0);
    Status status;
    indexed({path, "locked"}, options("zzz", false, false, cache), &status);
    ASSERT_EQ(status, Status::Answered); // root reads it
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        indexed({path, "locked"}, options("zzz", false, false, cache), &status);
        ::_exit(status == Status::Scan ? 0 : 1);
    }
    int exit = -1;
    ASSERT_EQ(::waitpid(pid, &exit, 0), pid);
    EXPECT_TRUE(WIFEXITED(exit));
    EXPECT_EQ(WEXITSTATUS(exit), 0);
}

// A prune removes every index no search can use again and nothing else.
TEST(NameIndex, PruneRemovesOnlyIndexesNoSearchCanUse)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    std::mt19937 rng(13);
    struct Case {
        const char* catalogue;
        bool survives;
        std::string index = {};
    } cases[] = {
        {"kept.cdc", true},
        {"changed.cdc", false},          // rewritten since
        {"deleted.cdc", false},          // gone from a folder still there
        {"disc/unmounted.cdc", true},    // gone with its folder, index recent
        {"old-disc/gone.cdc", false},    // gone with its folder, index 31 days old
        {"damaged.cdc", false},          // index cut short
    };
    for (Case& c : cases) {
        const std::string path = dir.write(c.catalogue, randomCatalogue(rng, 200));
        ASSERT_TRUE(buildNameIndex(path, cache).ok()) << c.catalogue;
        c.index = nameIndexPathFor(path, cache);
    }
    dir.write("changed.cdc", randomCatalogue(rng, 210));
    ::unlink(dir.file("deleted.cdc").c_str());
    for (const char* gone : {"disc", "old-disc"}) {
        test::runProcess("/bin/rm", {"-r", dir.file(gone)});
        ASSERT_FALSE(exists(dir.file(gone)));
    }
    makeOlder(cases[4].index, 31);
    ASSERT_EQ(::truncate(cases[5].index.c_str(), 100), 0);
    // A copy under a name that is not its catalogue's; files that are no index.
    const std::string copy = cache + "/0123456789abcdef.idx";
    dir.write("cache/0123456789abcdef.idx", test::readFile(cases[0].index));
    const std::string others[] = {dir.write("cache/notes.txt", "x"),
                                  dir.write("cache/.0123456789abcdef.idx.tmp-aaaa", "x")};
    // Temporaries of builds (which leave the sweeping to the prune): one a
    // killed build left, and one a build running now holds.
    const std::string stale = dir.write("cache/.0123456789abcdef.idx.tmp-Ab3xYz", "x");
    const std::string held = dir.write("cache/.0123456789abcdef.idx.tmp-Zq7rTs", "x");
    FileDescriptor holder(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);

    const PruneOutcome outcome = pruneNameIndexes(cache);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.removed, 6u);
    EXPECT_EQ(outcome.kept, 2u);
    for (const Case& c : cases)
        EXPECT_EQ(exists(c.index), c.survives) << c.catalogue;
    EXPECT_FALSE(exists(copy));
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(held));
    for (const std::string& other : others)
        EXPECT_TRUE(exists(other)) << other;
    Status status;
    indexed({dir.file("kept.cdc"), "kept"}, options("o", false, false, cache), &status);
    EXPECT_EQ(status, Status::Answered);
}

// Pruning after builds runs at most once a day.
TEST(NameIndex, PruneWhenDueWaitsADay)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    std::mt19937 rng(17);
    auto indexOfDeleted = [&](const std::string& name) {
        const std::string path = dir.write(name, randomCatalogue(rng, 50));
        EXPECT_TRUE(buildNameIndex(path, cache).ok());
        std::string index = nameIndexPathFor(path, cache);
        ::unlink(path.c_str());
        return index;
    };
    const std::string first = indexOfDeleted("a.cdc");
    pruneNameIndexesWhenDue(cache);
    EXPECT_TRUE(exists(first)); // a new cache: its first prune is a day away
    makeOlder(cache + "/.last-prune", 2);
    pruneNameIndexesWhenDue(cache);
    EXPECT_FALSE(exists(first));
    const std::string second = indexOfDeleted("b.cdc");
    pruneNameIndexesWhenDue(cache);
    EXPECT_TRUE(exists(second)); // pruned less than a day ago
    makeOlder(cache + "/.last-prune", 2);
    pruneNameIndexesWhenDue(cache);
    EXPECT_FALSE(exists(second));
}

// A refresh returns at once and builds on another thread, one catalogue at a
// time, asked twice while waiting built once; destroying the refresher tells
// the build under way to stop and forgets the refreshes not started.
TEST(NameIndex, RefresherBuildsOffTheCallingThreadAndStopsWhenDestroyed)
{
    test::TempDir dir;
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    bool sawStop = false;
    std::vector<std::string> built;
    std::thread::id buildThread;
    auto waitForBuilds = [&](std::size_t n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return built.size() >= n; });
    };
    {
        NameIndexRefresher refresher(dir.path(), [&](const std::string& path, const std::string&,
                                                     const std::atomic<bool>& stop) {
            std::unique_lock lock(mutex);
            buildThread = std::this_thread::get_id();
            built.push_back(path);
            changed.notify_all();
            while (!release && !stop)
                changed.wait_for(lock, std::chrono::milliseconds(5));
            sawStop = stop;
            return IoResult::success();
        });
        refresher.refresh("a.cdc"); // returns while a's build waits
        waitForBuilds(1);
        EXPECT_NE(buildThread, std::this_thread::get_id());
        refresher.refresh("b.cdc");
        refresher.refresh("b.cdc");
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        refresher.waitUntilIdle();
        EXPECT_EQ(built, (std::vector<std::string>{"a.cdc", "b.cdc"}));
        EXPECT_FALSE(sawStop);

        {
            std::lock_guard lock(mutex);
            release = false;
        }
        refresher.refresh("c.cdc");
        refresher.refresh("d.cdc");
        waitForBuilds(3);
    }
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(built.size(), 3u);
}

// A build told to stop writes nothing: no index, no temporary file.
TEST(NameIndex, StoppedBuildLeavesNothing)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    std::mt19937 rng(19);
    const std::string path = dir.write("big.cdc", randomCatalogue(rng, 5000));
    const std::atomic<bool> stop{true};
    EXPECT_TRUE(buildNameIndex(path, cache, &stop).failed());
    auto listed = test::runProcess("/bin/sh", {"-c", "ls -A '" + cache + "' 2>/dev/null | wc -l"});
    EXPECT_EQ(listed.out, "0\n");
    EXPECT_TRUE(buildNameIndex(path, cache).ok());
}

// A builder reused catalogue after catalogue (as each building thread does)
// writes each one's index as a fresh builder would.
TEST(NameIndex, ReusedBuilderWritesTheSameIndex)
{
    test::TempDir dir;
    std::mt19937 rng(23);
    const std::string large = randomCatalogue(rng, 20000);
    const std::string small = randomCatalogue(rng, 300);
    NameIndexBuilder builder;
    for (const std::string* bytes : {&large, &small, &large}) {
        CatalogIdentity id;
        id.size = bytes->size();
        RecordReader fresh(bytes->data(), bytes->size());
        const std::optional<std::string> expected = buildNameIndexBytes(fresh, id, "/c.cdc");
        ASSERT_TRUE(expected);
        RecordReader in(bytes->data(), bytes->size());
        ASSERT_TRUE(builder.build(in, id, "/c.cdc"));
        AtomicFile out(dir.file("index"));
        out.setDurable(false);
        ASSERT_TRUE(out.open());
        builder.writeTo(out);
        ASSERT_TRUE(out.commit()) << out.error();
        EXPECT_TRUE(test::readFile(dir.file("index")) == *expected) << bytes->size();
    }
}

// Which texts the index answers when it is not made to: a catalogue too
// small for signatures is read whole, so any text of three bytes or more; a
// large one answers a selective text of a gram or more and leaves a shorter
// one, which may be in any block, to the scan. Rows as the scan's either way.
TEST(NameIndex, ShortTextsAreAnsweredOnlyWhereTheIndexIsReadWhole)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    auto catalogue = [](int records) {
        CdcBytes bytes("c", static_cast<std::uint32_t>(records));
        bytes.folder(0, "/media/cd");
        for (int i = 1; i < records; ++i)
            bytes.file(1, "file" + std::to_string(i) + (i == records / 2 ? "_Qwzk" : "") + ".txt", i, 40000);
        return bytes.bytes();
    };
    const std::string small = dir.write("small.cdc", catalogue(200));
    const std::string large = dir.write("large.cdc", catalogue(5000)); // 313 blocks
    const struct {
        const std::string* path;
        const char* text;
        Status status;
    } cases[] = {
        {&small, "fi", Status::Scan},       {&small, "qwz", Status::Answered},
        {&small, "qwzk", Status::Answered}, {&large, "qwzk", Status::Scan},
        {&large, "e1", Status::Scan},       {&large, "_qwzk", Status::Answered},
        {&large, "le12.txt", Status::Answered},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(buildNameIndex(*c.path, cache).ok());
        const CatalogSource source{*c.path, "c"};
        const SearchOptions o = options(c.text, false, false, cache);
        Status status;
        const std::string got = indexed(source, o, &status, IndexUse::WhenFaster);
        EXPECT_EQ(status, c.status) << *c.path << " '" << c.text << "'";
        if (status == Status::Answered) {
            EXPECT_EQ(got, scanned(source, o)) << *c.path << " '" << c.text << "'";
        }
    }
}

// Names are cut into grams a vector at a time where the processor can, by
// plain code elsewhere: both must set the same signature bits, for names of
// every length (around the vector widths, up to the longest), ASCII or not,
// with control bytes, and names close to the end of the reader's bytes.
TEST(NameIndex, VectorAndPlainCutsGiveTheSameIndex)
{
    const char* const odd[] = {"\x01", "\x02", "\x03", "\x04", " ", "\x7F", "\xC3\x89", "\xE2\x84\xAA",
                               "\xC4\xB0", "\xE9", "@", "[", "`", "{"};
    std::mt19937 rng(31);
    auto name = [&] {
        // Mostly under 40 bytes, some up to the longest.
        std::size_t length = rng() % 4 == 0 ? rng() % 256 : rng() % 40;
        std::string s;
        while (s.size() < length) {
            const auto pick = static_cast<unsigned>(rng() % 40);
            if (pick < 26)
                s += static_cast<char>((rng() % 2 ? 'a' : 'A') + pick);
            else if (pick < 36)
                s += static_cast<char>('0' + pick - 26);
            else if (rng() % 8 == 0)
                s += odd[rng() % std::size(odd)];
            else
                s += "ka";
        }
        return s.substr(0, 255);
    };
    // Enough records for signatures (64 blocks and more), in two tiles.
    CdcBytes bytes("cuts", 3000);
    bytes.folder(0, "/media/cd");
    for (int i = 1; i < 3000; ++i) {
        if (i % 9 == 0)
            bytes.folder(1, name());
        else
            bytes.file(1, name(), i, 40000);
    }
    const std::string catalogue = bytes.bytes();
    CatalogIdentity id;
    id.size = catalogue.size();
    std::string built[2];
    for (bool vector : {false, true}) {
        NameIndexBuilder builder;
        builder.setVectorCut(vector);
        RecordReader in(catalogue.data(), catalogue.size());
        ASSERT_TRUE(builder.build(in, id, "/c.cdc"));
        for (std::string_view piece : builder.pieces())
            built[vector] += piece;
    }
    EXPECT_TRUE(built[0] == built[1]);
}

// Records that are not where the index says (a catalogue rewritten under
// the same identity) are damage, never rows: a block's records must end
// exactly where the next block starts.
TEST(NameIndex, RecordsNotWhereTheIndexSaysAreDamage)
{
    std::mt19937 rng(29);
    const std::string catalogue = randomCatalogue(rng, 3000);
    CatalogIdentity id;
    id.size = catalogue.size();
    RecordReader in(catalogue.data(), catalogue.size());
    const std::optional<std::string> index = buildNameIndexBytes(in, id, "/c.cdc");
    ASSERT_TRUE(index);
    NameIndexView view;
    ASSERT_TRUE(view.open(index->data(), index->size()));
    // One byte more in the first name, as many fewer at the end: the same size.
    std::string shifted = catalogue;
    RecordReader header(catalogue.data(), catalogue.size());
    ASSERT_TRUE(header.readHeader(nullptr));
    const std::size_t firstRecord = catalogue.size() - *header.bytesAfterHeader();
    shifted.insert(firstRecord + kRecordHeaderBytes, 1, 'x');
    shifted.pop_back();
    for (const char* text : {"", "o", "photo"}) {
        std::string folded;
        normalizeText(text, true, folded);
        NameIndexView::Answer answer;
        EXPECT_NE(viewAnswer(view, folded, catalogue, answer), "") << text;
        EXPECT_EQ(answer, NameIndexView::Answer::Done) << text;
        viewAnswer(view, folded, shifted, answer);
        EXPECT_EQ(answer, NameIndexView::Answer::Damaged) << text;
    }
    // A catalogue that cannot be opened, or is no longer the one indexed.
    std::vector<IndexHit> hits;
    EXPECT_EQ(view.find("o", false, hits, [] { return nullptr; }), NameIndexView::Answer::Damaged);
}
