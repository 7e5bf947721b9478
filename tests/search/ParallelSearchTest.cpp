// The all-catalogue search on several threads must be indistinguishable from
// the one-thread search: the same rows, observer calls and problems, in the
// same order. The expected trace is worked out here from the records
// themselves, not by the engine.
#include "search/NameMatcher.h"
#include "search/SearchEngine.h"
#include "support/CatalogBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <stdexcept>

using namespace ocat;
using test::CdcBytes;

namespace {

struct Record {
    bool isFolder;
    std::uint8_t level;
    std::string name;
    double size;
    double modified;
};

// A catalogue as this program writes it: a root, then folders whose level is
// their depth, each followed by its files.
std::vector<Record> randomCatalogue(std::mt19937& rng, std::uint32_t records, std::string root)
{
    const char* parts[] = {"Photo", "photo", "IMG", "a", "x", "data", "\xC3\xA9t\xC3\xA9",
                           "K",     "_",     "\xE9"};
    auto name = [&] {
        std::string s;
        for (std::size_t n = 1 + rng() % 5; n > 0; --n)
            s += parts[rng() % std::size(parts)];
        return s;
    };
    std::vector<Record> out;
    if (records == 0)
        return out;
    out.push_back({true, 0, std::move(root), 0, 0});
    std::uint8_t level = 0;
    while (out.size() < records) {
        if (rng() % 12 == 0) {
            level = static_cast<std::uint8_t>(1 + rng() % std::min(level + 1, 7));
            out.push_back({true, level, name(), 0, 0});
        } else {
            out.push_back({false, level, name(), static_cast<double>(rng() % 5000000),
                           36000.0 + static_cast<double>(rng() % 20000) +
                               static_cast<double>(rng() % 1440) / 1440.0});
        }
    }
    return out;
}

// The bytes of the first `written` records, under a header that counts them all.
std::string bytesOf(const std::vector<Record>& records, std::size_t written)
{
    CdcBytes bytes("a description", static_cast<std::uint32_t>(records.size()));
    for (std::size_t i = 0; i < written; ++i) {
        const Record& r = records[i];
        if (r.isFolder)
            bytes.folder(r.level, r.name);
        else
            bytes.file(r.level, r.name, r.size, r.modified);
    }
    return bytes.bytes();
}

std::string number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Everything the caller hears, in order; stop polls are left out (a waiting
// caller polls more often, and a stop test checks where they come).
struct Trace : SearchObserver {
    std::vector<std::string> events;
    std::size_t rows = 0;
    std::size_t stopAfterRows = SIZE_MAX;

    SearchRowSink sink()
    {
        return [this](const SearchRow& r) {
            ++rows;
            events.push_back(row(r.name, r.folder, r.catalog, r.sizeText, r.modifiedText, r.size,
                                 r.modified, r.isFolder, r.folderIndex, r.catalogIndex));
        };
    }
    static std::string row(std::string_view name, std::string_view folder, std::string_view catalog,
                           std::string_view sizeText, std::string_view modifiedText, double size,
                           double modified, bool isFolder, std::uint32_t folderIndex,
                           std::size_t catalogIndex)
    {
        std::string s = "row ";
        for (std::string_view field : {name, folder, catalog, sizeText, modifiedText})
            (s += field) += '|';
        return s + number(size) + '|' + number(modified) + '|' + (isFolder ? "F" : "f") + '|' +
               std::to_string(folderIndex) + '|' + std::to_string(catalogIndex);
    }
    void catalogStarted(std::size_t index, std::string_view caption) override
    {
        events.push_back("start " + std::to_string(index) + " " + std::string(caption));
    }
    std::size_t progressCalls = 0;
    std::size_t stopAfterProgress = SIZE_MAX;

    void progress(double percent) override
    {
        ++progressCalls;
        events.push_back("progress " + number(percent));
    }
    void currentFolder(std::string_view path) override
    {
        events.push_back("folder " + std::string(path));
    }
    bool stopRequested() const override
    {
        return rows >= stopAfterRows || progressCalls >= stopAfterProgress;
    }
};

struct Entry {
    CatalogSource source;
    std::vector<Record> records;
    std::size_t lookedAt = 0; // records read before the data ends (damaged), or all
    bool failed = false;
};

// What the record-by-record search makes the caller hear for one catalogue.
void expectCatalogue(const Entry& e, std::size_t index, const SearchOptions& o,
                     std::vector<std::string>& out)
{
    out.push_back("start " + std::to_string(index) + " " + e.source.caption);
    if (e.failed)
        return;
    NameMatcher matcher(o.text, o.caseSensitive);
    const std::size_t count = e.records.size();
    std::vector<std::string> names;
    std::string path;
    long ordinal = -1;
    for (std::size_t k = 0; k < count && k <= e.lookedAt; ++k) {
        if (k % CatalogHitWriter::progressStep(static_cast<std::uint32_t>(count)) == 0) {
            out.push_back("progress " +
                          number(static_cast<double>(k) * 100.0 / static_cast<double>(count)));
            if (ordinal >= 0)
                out.push_back("folder " + path);
        }
        if (k == e.lookedAt)
            break; // the data ends inside this record
        const Record& r = e.records[k];
        if (r.isFolder) {
            names.resize(r.level);
            names.push_back(r.name);
            ++ordinal;
            path.clear();
            for (const std::string& n : names)
                (path += n) += '\\';
            if (matcher.matches(r.name))
                out.push_back(Trace::row(r.name, path, e.source.caption, "Folder",
                                         dateText(0, o.separators), 0, 0, true,
                                         static_cast<std::uint32_t>(ordinal), index));
        } else if (!o.foldersOnly && matcher.matches(r.name)) {
            out.push_back(Trace::row(
                r.name, path, e.source.caption, o.rowTexts ? sizeText(r.size, o.separators) : "",
                o.rowTexts ? dateText(r.modified, o.separators) : "", r.size, r.modified, false,
                static_cast<std::uint32_t>(ordinal), index));
        }
    }
}

// Many small catalogues, one large one (many read blocks and chunks), and
// among them ones that cannot be opened or end early.
class ParallelSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::mt19937 rng(2026);
        auto add = [&](std::string caption, std::vector<Record> records) {
            Entry e;
            e.source = {m_dir.write(caption, bytesOf(records, records.size())), caption};
            e.lookedAt = records.size();
            e.records = std::move(records);
            m_entries.push_back(std::move(e));
        };
        for (int i = 0; i < 24; ++i)
            add("small" + std::to_string(i) + ".cdc",
                randomCatalogue(rng, static_cast<std::uint32_t>(rng() % 3000), "D:"));
        add("empty.cdc", {});
        add("large.cdc", randomCatalogue(rng, 70000, "E:"));
        for (int i = 24; i < 40; ++i)
            add("small" + std::to_string(i) + ".cdc",
                randomCatalogue(rng, static_cast<std::uint32_t>(rng() % 3000), "F:"));

        // Cut inside record 1234, and one cut inside its header.
        Entry cut;
        cut.records = randomCatalogue(rng, 5000, "G:");
        cut.lookedAt = 1234;
        cut.source = {m_dir.write("cut.cdc", bytesOf(cut.records, 1235)
                                                 .substr(0, bytesOf(cut.records, 1234).size() + 7)),
                      "cut.cdc"};
        m_entries.insert(m_entries.begin() + 10, cut);
        Entry header;
        header.source = {m_dir.write("header.cdc", std::string("\x40\0\0\0abc", 7)), "header.cdc"};
        m_entries.insert(m_entries.begin() + 3, header);
        Entry missing;
        missing.failed = true;
        missing.source = {m_dir.file("missing.cdc"), "missing.cdc"};
        m_entries.insert(m_entries.begin() + 1, missing);
        Entry folder;
        folder.failed = true;
        folder.source = {m_dir.path(), "a folder"};
        m_entries.insert(m_entries.begin() + 30, folder);
        for (const Entry& e : m_entries)
            m_sources.push_back(e.source);
    }

    std::vector<std::string> expected(const SearchOptions& o) const
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            expectCatalogue(m_entries[i], i, o, out);
        return out;
    }

    test::TempDir m_dir;
    std::vector<Entry> m_entries;
    std::vector<CatalogSource> m_sources;
};

std::string problemsText(const SearchOutcome& out)
{
    std::string s;
    for (const CatalogProblem& p : out.problems)
        s += std::to_string(p.index) + " " + std::to_string(static_cast<int>(p.result.status)) +
             " " + p.result.message + "\n";
    return s;
}

} // namespace

TEST_F(ParallelSearchTest, EveryThreadCountGivesTheRecordByRecordTrace)
{
    struct Case {
        const char* text;
        bool caseSensitive;
        bool foldersOnly;
    };
    const Case cases[] = {
        {"photo", false, false}, // case-blind, with non-ASCII names deciding in full
        {"Photo", true, false},  {"a", false, true}, // folders only
        {"a", false, false},                         // most names: many chunks of rows
        {"zzz", false, false},                       // nothing
    };
    std::string problems;
    for (const Case& c : cases) {
        SearchOptions o;
        o.text = c.text;
        o.caseSensitive = c.caseSensitive;
        o.foldersOnly = c.foldersOnly;
        o.separators.thousands = "\xC2\xA0"; // a separator of more than one byte
        const std::vector<std::string> want = expected(o);
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            o.threads = threads;
            Trace trace;
            SearchOutcome out = searchAllCatalogs(m_sources, o, trace.sink(), &trace);
            EXPECT_FALSE(out.stopped);
            ASSERT_EQ(trace.events.size(), want.size()) << c.text << " threads " << threads;
            EXPECT_TRUE(trace.events == want) << c.text << " threads " << threads;

            // Without an observer: the same rows.
            Trace rowsOnly;
            SearchOutcome quiet = searchAllCatalogs(m_sources, o, rowsOnly.sink());
            std::vector<std::string> wantRows;
            for (const std::string& e : want)
                if (e.starts_with("row "))
                    wantRows.push_back(e);
            EXPECT_TRUE(rowsOnly.events == wantRows) << c.text << " threads " << threads;

            // A receiver that formats its own texts: the same rows without the
            // files' Size and Modified texts, and the same calls.
            SearchOptions bare = o;
            bare.rowTexts = false;
            Trace untexted;
            searchAllCatalogs(m_sources, bare, untexted.sink(), &untexted);
            EXPECT_TRUE(untexted.events == expected(bare)) << c.text << " threads " << threads;

            if (problems.empty())
                problems = problemsText(out);
            EXPECT_EQ(problemsText(out), problems);
            EXPECT_EQ(problemsText(quiet), problems);
        }
    }
    // Failed, damaged header, damaged records, failed; in list order.
    EXPECT_EQ(problems.substr(0, 2), "1 ");
    ASSERT_EQ(std::count(problems.begin(), problems.end(), '\n'), 4);
    EXPECT_NE(problems.find("4 1 "), std::string::npos);
    EXPECT_NE(problems.find("12 1 "), std::string::npos);
    EXPECT_NE(problems.find("after 1234 of 5000"), std::string::npos) << problems;
    EXPECT_NE(problems.find("30 2 "), std::string::npos);
}

TEST_F(ParallelSearchTest, StopGivesAPrefixOfTheRows)
{
    SearchOptions o;
    o.text = "a";
    const std::vector<std::string> want = expected(o);
    std::vector<std::string> wantRows;
    for (const std::string& e : want)
        if (e.starts_with("row "))
            wantRows.push_back(e);
    // Inside the first catalogue, inside the large one, at the last row.
    for (std::size_t limit : {std::size_t{5}, wantRows.size() / 2, wantRows.size()}) {
        for (unsigned threads : {1u, 2u, 8u}) {
            o.threads = threads;
            Trace trace;
            trace.stopAfterRows = limit;
            SearchOutcome out = searchAllCatalogs(m_sources, o, trace.sink(), &trace);
            std::vector<std::string> rows;
            for (const std::string& e : trace.events)
                if (e.starts_with("row "))
                    rows.push_back(e);
            EXPECT_EQ(rows.size(), limit) << threads;
            EXPECT_TRUE(std::equal(rows.begin(), rows.end(), wantRows.begin()));
            // Ends before the next record: what was heard is the trace up to there.
            ASSERT_LE(trace.events.size(), want.size());
            EXPECT_TRUE(std::equal(trace.events.begin(), trace.events.end(), want.begin()));
            if (limit < wantRows.size()) {
                EXPECT_TRUE(out.stopped);
            }
        }
    }
}

// A search that finds nothing still hears Stop at its progress points, and
// ends right there whatever the thread count.
TEST_F(ParallelSearchTest, StopActsAtAProgressPointWithoutRows)
{
    SearchOptions o;
    o.text = "zzz";
    const std::vector<std::string> want = expected(o);
    // Where the trace of a search stopped at the n-th point ends: right after
    // that point's progress and folder.
    std::vector<std::size_t> endAfterPoint{0};
    std::size_t pointsBeforeLarge = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i].ends_with(" large.cdc"))
            pointsBeforeLarge = endAfterPoint.size() - 1;
        if (want[i].starts_with("progress "))
            endAfterPoint.push_back(i + 1 +
                                    (i + 1 < want.size() && want[i + 1].starts_with("folder ")));
    }
    const std::size_t points = endAfterPoint.size() - 1;
    ASSERT_GT(points, pointsBeforeLarge + 40);
    // In the first catalogue, inside the large one past its first chunk, at the last point.
    for (std::size_t limit : {std::size_t{1}, pointsBeforeLarge + 40, points}) {
        for (unsigned threads : {1u, 2u, 8u}) {
            o.threads = threads;
            Trace trace;
            trace.stopAfterProgress = limit;
            SearchOutcome out = searchAllCatalogs(m_sources, o, trace.sink(), &trace);
            EXPECT_TRUE(out.stopped);
            ASSERT_EQ(trace.events.size(), endAfterPoint[limit]) << limit << " " << threads;
            EXPECT_TRUE(std::equal(trace.events.begin(), trace.events.end(), want.begin()));
        }
    }
}

// A receiver that fails ends the search with its error, the workers ended.
TEST_F(ParallelSearchTest, AnErrorFromTheSinkReachesTheCaller)
{
    SearchOptions o;
    o.text = "a";
    o.threads = 2;
    std::size_t seen = 0;
    auto sink = [&](const SearchRow&) {
        if (++seen == 3000)
            throw std::runtime_error("full");
    };
    EXPECT_THROW(searchAllCatalogs(m_sources, o, sink), std::runtime_error);
    EXPECT_EQ(seen, 3000u);
}
