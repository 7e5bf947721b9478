/*
 * Runs the built ocat binary as a child process and checks its exit status, standard output and
 * standard error for the info and describe commands. Each test builds catalogue bytes with
 * CdcBytes, writes them into a TempDir and runs the binary through ocatRun. Status 0 means
 * success, 1 means an unreadable or damaged catalogue, and 2 means a usage error.
 */
#include "catalog/CatalogFile.h"
#include "support/CatalogBuilder.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace ocat;
using test::CdcBytes;

namespace {
test::ProcessResult ocatRun(const std::vector<std::string>& args)
{
    return test::runProcess(OCAT_BINARY, args);
}
} // namespace

TEST(OcatInfo, PrintsCountsOfACatalogue)
{
    test::TempDir dir;
    // Six records are declared and six are written: the folders D:, x and y, and three files.
    // Their sizes, 3000000000 + 5 + 6, give the expected 3000000011, which is beyond the signed
    // 32-bit range. Folder y sits at level 2, so the deepest level is 2.
    std::string path = dir.write("a.cdc", CdcBytes("Holiday 2026", 6)
                                              .folder(0, "D:")
                                              .file(0, "a", 3000000000.0, 0)
                                              .folder(1, "x")
                                              .folder(2, "y")
                                              .file(2, "b", 5, 0)
                                              .file(2, "c", 6, 0)
                                              .bytes());
    auto r = ocatRun({"info", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Description: Holiday 2026\nFolders: 3\nFiles: 3\nRecords: 6\n"
                     "Total bytes: 3000000011\nDeepest level: 2\n");
    EXPECT_EQ(r.err, "");
}

TEST(OcatInfo, ErrorsAndWarnings)
{
    test::TempDir dir;
    std::string missing = dir.file("gone.cdc");
    auto r = ocatRun({"info", missing});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ocat: Cannot open file " + missing + "\n");

    // The header promises three records but only two follow. info must warn and name the file,
    // still count the one file it read, and exit with 1.
    std::string cut =
        dir.write("cut.cdc", CdcBytes("", 3).folder(0, "D:").file(0, "a", 1, 0).bytes());
    r = ocatRun({"info", cut});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("warning"), std::string::npos);
    EXPECT_NE(r.err.find(cut), std::string::npos);
    EXPECT_NE(r.out.find("Files: 1\n"), std::string::npos);

    // Too few or too many arguments, an unknown command and no arguments at all are usage errors
    // with status 2. --help after a command succeeds and prints that command's usage.
    EXPECT_EQ(ocatRun({"info"}).exitCode, 2);
    EXPECT_EQ(ocatRun({"info", "a", "b"}).exitCode, 2);
    EXPECT_EQ(ocatRun({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(ocatRun({}).exitCode, 2);
    auto help = ocatRun({"info", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: ocat info"), std::string::npos);
}

TEST(OcatDescribe, ReplacesDescriptionOnly)
{
    test::TempDir dir;
    // substr(4) drops the 32-bit length of the empty description and keeps only the record bytes.
    // The file can then be rebuilt with a chosen description, here "old" with length 3.
    std::string records = CdcBytes("", 2).folder(0, "D:").file(0, "f", 1, 2).bytes().substr(4);
    std::string path = dir.write("a.cdc", test::le32(3) + "old" + records);
    auto r = ocatRun({"describe", path, "A much longer description"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The new description is 25 characters, so the prefix becomes 25 and the file grows. The
    // record bytes after it must come back unchanged.
    EXPECT_EQ(test::readFile(path), test::le32(25) + "A much longer description" + records);

    std::string missing = dir.file("none.cdc");
    r = ocatRun({"describe", missing, "x"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ocat: Cannot open file " + missing + "\n");
    // Without the new text, describe has too few arguments and fails with status 2.
    EXPECT_EQ(ocatRun({"describe", path}).exitCode, 2);
}
