#include "catalog/CatalogFile.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

using namespace ocat;

namespace {
test::ProcessResult ocatRun(const std::vector<std::string>& args)
{
    return test::runProcess(OCAT_BINARY, args);
}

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
    EXPECT_EQ(info.out, "Description: My disc\nFolders: 4\nFiles: 4\nRecords: 8\n"
                        "Total bytes: 10\nDeepest level: 2\n");

    Catalog c;
    ASSERT_TRUE(loadCatalog(out, c).ok());
    EXPECT_EQ(c.folder(c.roots()[0]).name(), dir.file("disc"));

    // Same tree, same bytes; --root names the root.
    std::string again = dir.file("again.cdc");
    ASSERT_EQ(ocatRun({"scan", dir.file("disc") + "/", "-o", again, "-d", "My disc"}).exitCode, 0);
    EXPECT_EQ(test::readFile(out), test::readFile(again));

    std::string named = dir.file("named.cdc");
    ASSERT_EQ(ocatRun({"scan", dir.file("disc"), "--root", "D:", "-o", named}).exitCode, 0);
    Catalog n;
    ASSERT_TRUE(loadCatalog(named, n).ok());
    EXPECT_EQ(n.folder(n.roots()[0]).name(), "D:");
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

    EXPECT_EQ(ocatRun({"scan", dir.path()}).exitCode, 2);
    EXPECT_EQ(ocatRun({"scan", "-o", dir.file("x.cdc")}).exitCode, 2);
    EXPECT_EQ(ocatRun({"scan", dir.path(), "other", "-o", dir.file("x.cdc")}).exitCode, 2);
    EXPECT_EQ(ocatRun({"scan", dir.path(), "-o"}).exitCode, 2);
    EXPECT_EQ(ocatRun({"scan", dir.path(), "--bogus", "-o", "x"}).exitCode, 2);
}

TEST(OcatScan, UnreadableFolderWithoutPrivileges)
{
    test::TempDir dir;
    makeTree(dir);
    dir.write("disc/locked/secret.txt", "s");
    ASSERT_EQ(::chmod(dir.file("disc/locked").c_str(), 0), 0);
    std::string out = dir.file("locked.cdc");
    std::vector<std::string> args = {"scan", dir.file("disc"), "-o", out};
    test::ProcessResult r;
    if (::geteuid() == 0) {
        // Root reads everything; drop the capabilities that let it.
        if (::access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "setpriv is needed to read as root without privileges";
        args.insert(args.begin(), OCAT_BINARY);
        args.insert(args.begin(), "--bounding-set=-dac_override,-dac_read_search");
        r = test::runProcess("/usr/bin/setpriv", args);
    } else {
        r = ocatRun(args);
    }
    ::chmod(dir.file("disc/locked").c_str(), 0755);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Catalog c;
    ASSERT_TRUE(loadCatalog(out, c).ok());
    EXPECT_EQ(c.folders().size(), 5u); // the locked folder is there, empty
    EXPECT_EQ(c.countFiles(), 4u);
}
