/*
 * Runs the ocat program as a child process against small trees built in a temporary folder, then
 * checks its exit code, its standard error and the catalogue it writes, which is read back with
 * loadCatalog. Exit code 0 means a catalogue was written, 1 a failure during the run that leaves
 * no file behind, and 2 a malformed command line. Several tests repeat one scan with different
 * --threads values and require the same counts or byte-identical files. Folder permissions and
 * descriptor limits are set only around each run.
 */
#include "catalog/CatalogFile.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ocat;

namespace {
// Each call starts a fresh process, so no state carries over from one scan to the next.
test::ProcessResult ocatRun(const std::vector<std::string>& args)
{
    return test::runProcess(OCAT_BINARY, args);
}

// The scan finds four folders (disc, a, b, c) and four files of 1, 2, 3 and 4 bytes, which make 10
// bytes. The .git folder is left out, but the hidden file .hidden is kept.
void makeTree(const test::TempDir& dir)
{
    dir.write("disc/a/one.txt", "1");
    dir.write("disc/a/two.txt", "22");
    dir.write("disc/b/c/three.txt", "333");
    dir.write("disc/.git/ignored", "x");
    dir.write("disc/.hidden", "4444");
}
} // namespace

TEST(OcatScan, WritesACatalogueThatInfoCounts)
{
    test::TempDir dir;
    makeTree(dir);
    std::string out = dir.file("disc.cdc");
    auto r = ocatRun({"scan", dir.file("disc"), "-o", out, "-d", "My disc"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("4 folders and 4 files (10 bytes)"), std::string::npos) << r.err;

    auto info = ocatRun({"info", out});
    // Records is folders plus files, 4 + 4 = 8. The deepest level is 2, for disc/b/c, with the
    // root as level 0.
    EXPECT_EQ(info.out, "Description: My disc\nFolders: 4\nFiles: 4\nRecords: 8\n"
                        "Total bytes: 10\nDeepest level: 2\n");

    Catalog c;
    ASSERT_TRUE(loadCatalog(out, c).ok());
    EXPECT_EQ(c.folder(c.roots()[0]).name(), dir.file("disc"));

    // Same tree, same bytes; --root names the root.
    std::string again = dir.file("again.cdc");
    // A trailing slash on the root must not change the stored root name, so both files match byte
    // for byte.
    ASSERT_EQ(ocatRun({"scan", dir.file("disc") + "/", "-o", again, "-d", "My disc"}).exitCode, 0);
    EXPECT_EQ(test::readFile(out), test::readFile(again));

    std::string named = dir.file("named.cdc");
    ASSERT_EQ(ocatRun({"scan", dir.file("disc"), "--root", "D:", "-o", named}).exitCode, 0);
    Catalog n;
    ASSERT_TRUE(loadCatalog(named, n).ok());
    EXPECT_EQ(n.folder(n.roots()[0]).name(), "D:");
    // Paths under a named root are joined with a backslash, so the first child, a, reads as D:\a.
    EXPECT_EQ(n.folderPath(n.folder(n.roots()[0]).children[0]), "D:\\a");
}

TEST(OcatScan, Errors)
{
    test::TempDir dir;
    auto r = ocatRun({"scan", dir.file("absent"), "-o", dir.file("x.cdc")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ocat: Cannot open folder " + dir.file("absent") + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.cdc")));

    r = ocatRun({"scan", dir.path(), "-o", dir.file("no/such/folder/x.cdc")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no/such/folder/x.cdc"), std::string::npos);

    // Exit code 2 covers each usage error: no -o, no root, a second root, -o without a value, and
    // an unknown option.
    EXPECT_EQ(ocatRun({"scan", dir.path()}).exitCode, 2);
    EXPECT_EQ(ocatRun({"scan", "-o", dir.file("x.cdc")}).exitCode, 2);
    EXPECT_EQ(ocatRun({"scan", dir.path(), "other", "-o", dir.file("x.cdc")}).exitCode, 2);
    EXPECT_EQ(ocatRun({"scan", dir.path(), "-o"}).exitCode, 2);
    EXPECT_EQ(ocatRun({"scan", dir.path(), "--bogus", "-o", "x"}).exitCode, 2);
    // Zero, 65, a word and an empty string all fall outside the accepted 1 to 64.
    for (const char* threads : {"0", "65", "two", ""}) {
        r = ocatRun({"scan", dir.path(), "-o", dir.file("x.cdc"), "--threads", threads});
        EXPECT_EQ(r.exitCode, 2) << threads;
        EXPECT_NE(r.err.find("--threads expects a number from 1 to 64"), std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.cdc")));
}

TEST(OcatScan, AnyNumberOfThreadsWritesTheSameCatalogue)
{
    test::TempDir dir;
    makeTree(dir);
    for (int i = 0; i < 30; ++i)
        dir.write("disc/many/d" + std::to_string(i) + "/f" + std::to_string(i),
                  std::string(i, 'x'));
    std::string first;
    // The empty string leaves --threads off, so the default thread count is compared as well.
    for (const char* threads : {"1", "2", "7", ""}) {
        std::string out = dir.file(std::string("t") + threads + ".cdc");
        std::vector<std::string> args = {"scan", dir.file("disc"), "-o", out};
        if (*threads)
            args.insert(args.end(), {"--threads", threads});
        auto r = ocatRun(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The 4 folders of makeTree, plus many and its 30 numbered folders, make 35. The 4 files
        // plus 30 make 34.
        EXPECT_NE(r.err.find("35 folders and 34 files"), std::string::npos) << r.err;
        std::string bytes = test::readFile(out);
        if (first.empty())
            first = bytes;
        EXPECT_TRUE(bytes == first) << threads;
    }
}

TEST(OcatScan, UnreadableFoldersAreRecordedEmptyAndCounted)
{
    test::TempDir dir;
    makeTree(dir);
    dir.write("disc/locked/secret.txt", "s");
    dir.write("disc/b/shut/inner.txt", "i");
    std::string out = dir.file("locked.cdc");
    auto scan = [&](const char* threads) {
        std::vector<std::string> args = {"scan", dir.file("disc"), "-o", out, "--threads", threads};
        // Root reads folders whatever their permission bits, so as root the scan goes through
        // setpriv instead.
        if (::geteuid() != 0)
            return ocatRun(args);
        // Root reads everything; drop the capabilities that let it.
        args.insert(args.begin(), OCAT_BINARY);
        args.insert(args.begin(), "--bounding-set=-dac_override,-dac_read_search");
        return test::runProcess("/usr/bin/setpriv", args);
    };
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv is needed to read as root without privileges";

    struct Case {
        std::vector<std::string> locked;
        std::string message;
    };
    const Case cases[] = {
        {{}, ""},
        {{"disc/locked"}, "ocat: 1 folder could not be read\n"},
        {{"disc/locked", "disc/b/shut"}, "ocat: 2 folders could not be read\n"},
    };
    for (const Case& c : cases) {
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(threads);
            // Permissions are removed only for the scan. They are restored before any assertion
            // can leave the loop, so later runs and the removal of the temporary folder can still
            // read the tree.
            for (const auto& folder : c.locked)
                ASSERT_EQ(::chmod(dir.file(folder).c_str(), 0), 0);
            test::ProcessResult r = scan(threads);
            for (const auto& folder : c.locked)
                ::chmod(dir.file(folder).c_str(), 0755);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // The count of unreadable folders follows the line naming the output file. Nothing
            // follows it when there are none.
            EXPECT_TRUE(r.err.ends_with(" into " + out + "\n" + c.message)) << r.err;
            Catalog catalog;
            ASSERT_TRUE(loadCatalog(out, catalog).ok());
            // There are six folders whatever is locked (disc, a, b, c, locked, shut). Each locked
            // folder hides one of the six files.
            EXPECT_EQ(catalog.folders().size(), 6u); // locked folders are there, empty
            EXPECT_EQ(catalog.countFiles(), 6u - c.locked.size());
        }
    }
}

namespace {
// Reads the tree of 100 levels under descriptor limits, on that many threads.
void lowLimitScans(const test::TempDir& dir, const char* threads)
{
    std::string out = dir.file("deep.cdc");
    // Only the standard descriptors reach ocat, whatever the test runner leaves open.
    auto r = test::runProcess(OCAT_BINARY,
                              {"scan", dir.file("deep"), "-o", out, "--threads", threads}, [] {
                                  ::close_range(3, ~0U, 0);
                                  // With 40 descriptors and 100 levels, the scanner cannot keep
                                  // one folder open per level, yet it must still read the whole
                                  // tree.
                                  rlimit limit{40, 40};
                                  ::setrlimit(RLIMIT_NOFILE, &limit);
                              });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Catalog catalog;
    ASSERT_TRUE(loadCatalog(out, catalog).ok());
    // The root plus d0 to d99 give 101 folders, with one f.txt at each of the 100 levels.
    EXPECT_EQ(catalog.folders().size(), 101u);
    EXPECT_EQ(catalog.countFiles(), 100u);
    EXPECT_EQ(catalog.deepestLevel(), 100u);

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need descriptors that this limit does not leave
    // (the scanner's test covers the failure in process).
    return;
#endif
    // With no descriptor to spare below the root the scan fails, and writes nothing.
    std::string none = dir.file("none.cdc");
    r = test::runProcess(OCAT_BINARY, {"scan", dir.file("deep"), "-o", none, "--threads", threads},
                         [] {
                             ::close_range(3, ~0U, 0);
                             rlimit limit{4, 4}; // standard input, output, error and the root
                             ::setrlimit(RLIMIT_NOFILE, &limit);
                         });
    // Once the root holds the last descriptor, opening d0 fails, so the scan exits with 1 and
    // writes no catalogue.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.starts_with("ocat: Cannot read folder " + dir.file("deep") + "/d0: "))
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(none));
}
} // namespace

TEST(OcatScan, ADeepTreeUnderALowDescriptorLimitIsReadWhole)
{
    test::TempDir dir;
    std::string path = dir.file("deep");
    for (int i = 0; i < 100; ++i) {
        path += "/d" + std::to_string(i);
        // dir.write takes a path relative to the temporary folder, so the folder's own prefix and
        // slash are cut off.
        dir.write(path.substr(dir.path().size() + 1) + "/f.txt", "1");
    }
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        lowLimitScans(dir, threads);
    }
}
