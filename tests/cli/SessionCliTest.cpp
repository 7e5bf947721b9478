/*
 * Tests the session command, which prints the catalogue paths of a session file, and search's
 * --session option, which searches those catalogues. Session files are written in a temporary
 * directory and ocat is run on them. The expected output keeps only [Catalogues] entries whose
 * file exists, drops repeated paths and keeps their order. Unreadable sessions give status 1, and
 * usage errors give 2.
 */
#include "support/CatalogBuilder.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ocat;
using test::CdcBytes;

namespace {
test::ProcessResult ocatRun(const std::vector<std::string>& args)
{
    return test::runProcess(OCAT_BINARY, args);
}

std::string disc(const char* root, const char* file)
{
    return CdcBytes("", 2).folder(0, root).file(0, file, 1, 0).bytes();
}
} // namespace

TEST(OcatSession, ListsAndSearchesWhatTheProgramWouldOpen)
{
    test::TempDir dir;
    std::string b = dir.write("discs/b.cdc", disc("/b", "notes-b.txt"));
    std::string a = dir.write("discs/a.cdc", disc("/a", "notes-a.txt"));
    // Three entries do not appear in the output: a under [Other], C:\gone\x.cdc, which does not
    // exist here, and b repeated under key 3. The key "whatever" still yields a, so b then a are
    // printed.
    std::string session = dir.write("s.ocs", "[Other]\r\n0=" + a + "\r\n"
                                             "[Catalogues]\r\n"
                                             "0=" + b + "\r\n"
                                             "1=C:\\gone\\x.cdc\r\n"
                                             "whatever=" + a + "\r\n"
                                             "3=" + b + "\r\n");
    auto r = ocatRun({"session", session});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, b + "\n" + a + "\n");
    EXPECT_EQ(r.err, "");

    r = ocatRun({"search", "notes", "--session", session});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "notes-b.txt\t/b/\tb.cdc\t1\t30/12/1899 00:00\n"
                     "notes-a.txt\t/a/\ta.cdc\t1\t30/12/1899 00:00\n");
    // Other options still apply.
    r = ocatRun({"search", "--folders-only", "--session", session, "a"});
    // With --folders-only only the root /a contains the text a.
    EXPECT_EQ(r.out, "/a\t/a/\ta.cdc\tFolder\t30/12/1899 00:00\n");

    std::string one = dir.write("one.ocs", "[Catalogues]\n0=" + a + "\n");
    // --from works with a one-catalogue session. The two-catalogue session makes it fail with
    // status 1.
    r = ocatRun({"search", "notes", "--session", one, "--from", "/a"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "notes-a.txt\t/a\ta.cdc\t1\t30/12/1899 00:00\n");
    EXPECT_EQ(ocatRun({"search", "notes", "--session", session, "--from", "/a"}).exitCode, 1);

    // A session without catalogues opens empty.
    std::string empty = dir.write("empty.ocs", "[Catalogues]\n");
    r = ocatRun({"session", empty});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
}

TEST(OcatSession, UnreadableSessionAndUsage)
{
    test::TempDir dir;
    std::string missing = dir.file("missing.ocs");
    // A missing session file and a directory both fail to open with status 1, and nothing is
    // printed on standard output.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"session", missing}, {"session", dir.path()}, {"search", "x", "--session", missing}}) {
        auto r = ocatRun(args);
        EXPECT_EQ(r.exitCode, 1) << args.back();
        EXPECT_NE(r.err.find("Cannot open file "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    std::string s = dir.write("s.ocs", "");
    std::string c = dir.write("c.cdc", disc("/c", "f"));
    // These are usage errors with status 2: no session, two sessions, an unknown option, a
    // catalogue beside --session, and --session without a value.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"session"}, {"session", s, s}, {"session", "--bogus", s},
             {"search", "x", c, "--session", s}, {"search", "x", "--session"}})
        EXPECT_EQ(ocatRun(args).exitCode, 2) << args.size();
}
