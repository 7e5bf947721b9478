/*
 * Tests readSessionFile, sessionCatalogues and writeSessionFile on real files in a temporary
 * folder. Reading returns every Catalogues value in file order, and sessionCatalogues then keeps
 * only existing files, dropping repeats. Writing replaces only the Catalogues section. On any
 * failure it must leave the old file whole, which one case forces by writing from a forked child
 * under a small file size limit.
 */
#include "settings/SessionFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ocat;
using Paths = std::vector<std::string>;

TEST(SessionFile, OpensAsTheProgramListsIt)
{
    test::TempDir dir;
    std::string a = dir.write("a.cdc", "x");
    std::string b = dir.write("b b.cdc", "x");
    // A folder with a .cdc name checks that only files are kept.
    std::filesystem::create_directory(dir.file("folder.cdc"));
    // Made on Windows: CR LF, drive paths that do not exist here.
    std::string session = dir.write("s.ocs", "[Catalogues]\r\n"
                                             "0=C:\\discs\\one.cdc\r\n"
                                             "1=" + b + "\r\n"
                                             "Odd=" + a + "\r\n"
                                             "2=" + b + "\r\n"
                                             "3=" + dir.file("gone.cdc") + "\r\n"
                                             "4=" + dir.file("folder.cdc") + "\r\n"
                                             "5=" + dir.file("A.cdc") + "\r\n"
                                             "[Extra]\r\n9=" + a + "\r\n");
    SessionContents c = readSessionFile(session);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_TRUE(c.hasCatalogues);
    // All seven Catalogues values are read, including the drive path, the odd key and the missing
    // entries; the [Extra] value is not.
    EXPECT_EQ(c.paths.size(), 7u);
    // Only b and a remain. The drive path and gone.cdc do not exist, folder.cdc is a folder, the
    // second b is a repeat, and A.cdc does not exist, differing from a.cdc only in case.
    EXPECT_EQ(sessionCatalogues(c.paths), (Paths{b, a}));

    c = readSessionFile(dir.write("empty.ocs", "[Other]\nx=1\n"));
    EXPECT_TRUE(c.ok);
    EXPECT_FALSE(c.hasCatalogues);

    // A missing file and a folder both fail with an error that starts with the path, a colon and a
    // space, followed by a reason.
    for (const std::string& bad : {dir.file("none.ocs"), dir.path()}) {
        c = readSessionFile(bad);
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.error.rfind("Cannot open file " + bad + ": ", 0), 0u) << c.error;
    }
}

TEST(SessionFile, SaveRewritesOnlyTheCatalogues)
{
    test::TempDir dir;
    std::string path = dir.write("s.ocs", "[Notes]\nwho=me\n[Catalogues]\n0=/old\n5=/older\n");
    // Keys are renumbered from 0, the old keys 0 and 5 go, [Notes] stays, and the file's LF
    // endings are kept; a new file gets CR LF.
    ASSERT_TRUE(writeSessionFile(path, {"/m/a.cdc", "/m/b.cdc", "/m/c.cdc"}).ok);
    EXPECT_EQ(test::readFile(path),
              "[Notes]\nwho=me\n[Catalogues]\n0=/m/a.cdc\n1=/m/b.cdc\n2=/m/c.cdc\n");
    ASSERT_TRUE(writeSessionFile(path, {"/m/a.cdc", "/m/c.cdc"}).ok);
    EXPECT_EQ(test::readFile(path), "[Notes]\nwho=me\n[Catalogues]\n0=/m/a.cdc\n1=/m/c.cdc\n");
    EXPECT_EQ(readSessionFile(path).paths, (Paths{"/m/a.cdc", "/m/c.cdc"}));

    std::string fresh = dir.file("new.ocs");
    ASSERT_TRUE(writeSessionFile(fresh, {"/x y/z.cdc"}).ok);
    EXPECT_EQ(test::readFile(fresh), "[Catalogues]\r\n0=/x y/z.cdc\r\n");
}

TEST(SessionFile, FailedSaveLeavesTheOldFile)
{
    test::TempDir dir;
    const std::string old = "[Notes]\r\nkeep=this\r\n[Catalogues]\r\n0=/old.cdc\r\n";
    std::string path = dir.write("s.ocs", old);

    // A path a line cannot hold is refused before anything is written.
    SessionWriteResult r = writeSessionFile(path, {"/ok.cdc", "/two\nlines.cdc"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Unable to write to " + path);
    EXPECT_EQ(test::readFile(path), old);

    // The disk refuses the bytes half-way (a file size limit, which holds for
    // root too): the old file stays whole and no temporary file is left.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 64 bytes is far less than 50 paths of this length need, so the write fails part way.
        rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SessionWriteResult w = writeSessionFile(path, Paths(50, "/a/long/enough/path.cdc"));
        ::_exit(!w.ok && w.error == "Unable to write to " + path ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(test::readFile(path), old);
    // Only s.ocs is left in the folder, so the failed write left no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A folder in the file's place is not a session to rewrite.
    std::filesystem::create_directory(dir.file("d.ocs"));
    EXPECT_FALSE(writeSessionFile(dir.file("d.ocs"), {"/a"}).ok);
    // Neither a folder in the file's place nor a path under missing folders can be written.
    EXPECT_FALSE(writeSessionFile(dir.file("no/such/s.ocs"), {"/a"}).ok);
}
