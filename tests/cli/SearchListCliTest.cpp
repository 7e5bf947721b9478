/*
 * Tests the search, list and index commands by running the ocat binary on small catalogues in a
 * temporary directory. Most tests share the five-record fixture: root D: holding README.TXT, a
 * folder docs holding Readme1.doc, and a folder readme. Search rows hold five tab-separated
 * columns: name, folder path, catalogue file name, size or Folder, and date. Damaged catalogues
 * are made by cutting the fixture's last three bytes. Each such case expects the rows read before
 * the cut, a warning naming the file, and status 1.
 */
#include "catalog/DateTime.h"
#include "support/CatalogBuilder.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ocat;
using test::CdcBytes;

namespace {
test::ProcessResult ocatRun(const std::vector<std::string>& args)
{
    return test::runProcess(OCAT_BINARY, args);
}

// Both fixture files use this date, and it prints day first as 07/12/2026 09:05. Records with date
// 0 print as 30/12/1899 00:00.
const double kDec7 = encodeDateTime({2026, 12, 7, 9, 5, 0, 0});

std::string fixture()
{
    return CdcBytes("Disc", 5)
        .folder(0, "D:")
        .file(0, "README.TXT", 1234, kDec7)
        .folder(1, "docs")
        .file(1, "Readme1.doc", 5, kDec7)
        .folder(1, "readme")
        .bytes();
}
} // namespace

TEST(OcatSearch, AllCataloguesRowsAndUnreadableFiles)
{
    test::TempDir dir;
    std::string a = dir.write("sub/a.cdc", fixture());
    // Matching ignores case by default, so README.TXT, Readme1.doc and the folder readme all
    // match. Folder paths end in a backslash after the root D:, and 1234 is shown grouped as
    // 1,234.
    auto r = ocatRun({"search", "readme", a});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "README.TXT\tD:\\\ta.cdc\t1,234\t07/12/2026 09:05\n"
                     "Readme1.doc\tD:\\docs\\\ta.cdc\t5\t07/12/2026 09:05\n"
                     "readme\tD:\\readme\\\ta.cdc\tFolder\t30/12/1899 00:00\n");

    // With --case-sensitive only the lowercase folder name matches, and --folders-only drops files
    // in any case.
    r = ocatRun({"search", "--case-sensitive", "--folders-only", "readme", a});
    EXPECT_EQ(r.out, "readme\tD:\\readme\\\ta.cdc\tFolder\t30/12/1899 00:00\n");

    // The missing file is named, the others are still searched, status 1.
    std::string missing = dir.file("missing.cdc");
    // Cutting three bytes loses the final record. cut.cdc still yields Readme1.doc, but the readme
    // folder row is expected only from a.cdc.
    std::string cut = dir.write("cut.cdc", fixture().substr(0, fixture().size() - 3));
    r = ocatRun({"search", "readme", missing, cut, a});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot open file " + missing), std::string::npos);
    EXPECT_NE(r.err.find("warning"), std::string::npos);
    EXPECT_NE(r.err.find(cut), std::string::npos);
    EXPECT_NE(r.out.find("Readme1.doc\tD:\\docs\\\tcut.cdc"), std::string::npos);
    EXPECT_NE(r.out.find("readme\tD:\\readme\\\ta.cdc"), std::string::npos);
    // Any number of threads gives the same rows and messages.
    for (const char* threads : {"1", "2", "64"}) {
        // Each run is compared with a single-threaded run of the same arguments, which also lists
        // a twice. Both the rows and the messages must match, and the missing and cut files keep
        // status 1.
        auto t = ocatRun({"search", "readme", missing, cut, a, a, "--threads", threads});
        auto one = ocatRun({"search", "readme", missing, cut, a, a, "--threads=1"});
        EXPECT_EQ(t.out, one.out) << threads;
        EXPECT_EQ(t.err, one.err) << threads;
        EXPECT_EQ(t.exitCode, 1);
    }
    // The thread count must be a whole number from 1 to 64. An empty value, text, zero, a negative
    // number, trailing characters and 65 are all usage errors.
    for (const char* bad : {"", "x", "0", "-1", "2x", "65"})
        EXPECT_EQ(ocatRun({"search", "readme", a, "--threads", bad}).exitCode, 2) << bad;

    // A text that starts with "-" after "--".
    std::string dash =
        dir.write("d.cdc", CdcBytes("", 2).folder(0, "/").file(0, "a-b", 1, 0).bytes());
    // After "--", -b is the search text rather than an option, and it matches a-b as a substring.
    r = ocatRun({"search", "--", "-b", dash});
    EXPECT_EQ(r.out, "a-b\t/\td.cdc\t1\t30/12/1899 00:00\n");

    // These are usage errors: no catalogue, an empty text, an unknown option, --no-subfolders
    // without --from, and --from with two catalogues.
    EXPECT_EQ(ocatRun({"search", "readme"}).exitCode, 2);
    EXPECT_EQ(ocatRun({"search", "", a}).exitCode, 2);
    EXPECT_EQ(ocatRun({"search", "x", a, "--bogus"}).exitCode, 2);
    EXPECT_EQ(ocatRun({"search", "x", a, "--no-subfolders"}).exitCode, 2);
    EXPECT_EQ(ocatRun({"search", "x", a, a, "--from", "D:"}).exitCode, 2);
}

TEST(OcatSearch, LoadedCatalogueFromAFolder)
{
    test::TempDir dir;
    std::string a = dir.write("a.cdc", fixture());
    // With --from the catalogue is loaded and searched from that folder. Paths in these rows carry
    // no trailing backslash, unlike a plain search.
    auto r = ocatRun({"search", "readme", a, "--from", "D:"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "README.TXT\tD:\ta.cdc\t1,234\t07/12/2026 09:05\n"
                     "Readme1.doc\tD:\\docs\ta.cdc\t5\t07/12/2026 09:05\n"
                     "readme\tD:\\readme\ta.cdc\tFolder\t30/12/1899 00:00\n");
    // "D:\" with its separator names the same root. With --no-subfolders only README.TXT is left
    // of the names containing e.
    r = ocatRun({"search", "e", a, "--from", "D:\\", "--no-subfolders"});
    EXPECT_EQ(r.out, "README.TXT\tD:\ta.cdc\t1,234\t07/12/2026 09:05\n");
    // A --from folder absent from the catalogue gives status 1, and the error names that folder.
    r = ocatRun({"search", "e", a, "--from", "D:\\nowhere"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("D:\\nowhere"), std::string::npos);

    // A damaged catalogue: the rows that were read, a warning, status 1.
    std::string cut = dir.write("cut.cdc", fixture().substr(0, fixture().size() - 3));
    // The loaded damaged catalogue gives only the two rows read before the cut.
    r = ocatRun({"search", "readme", cut, "--from", "D:"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(cut), std::string::npos);
    EXPECT_EQ(r.out, "README.TXT\tD:\tcut.cdc\t1,234\t07/12/2026 09:05\n"
                     "Readme1.doc\tD:\\docs\tcut.cdc\t5\t07/12/2026 09:05\n");
}

TEST(OcatList, DefaultsOptionsAndOutputFile)
{
    test::TempDir dir;
    std::string a = dir.write("a.cdc", fixture());
    // Each name is padded to 30 characters. A 10-character right-aligned column follows, holding
    // Folder or the grouped size. Files then get two spaces and the date, and folders get no date.
    auto r = ocatRun({"list", a});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string s4(4, ' ');
    EXPECT_EQ(r.out,
              "D:" + std::string(28, ' ') + s4 + "Folder\n" +                               //
                  "README.TXT" + std::string(20, ' ') + s4 + " 1,234  07/12/2026 09:05\n" + //
                  "docs" + std::string(26, ' ') + s4 + "Folder\n" +                         //
                  "Readme1.doc" + std::string(19, ' ') + std::string(9, ' ') +
                  "5  07/12/2026 09:05\n" + "readme" + std::string(24, ' ') + s4 + "Folder\n");

    // Listing starts at D:\docs and goes one level down. The start folder is indented one step of
    // 8 spaces and its file two steps. Paths are full, fields are separated by commas, there is no
    // date, and lines end in CRLF.
    r = ocatRun({"list", a, "--layout", "custom", "--indent", "--indent-step", "8", "--separator",
                 "commas", "--no-date", "--level", "1", "--from", "D:\\docs", "--full-paths",
                 "--crlf"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(8, ' ') + "D:\\docs,Folder\r\n" + std::string(16, ' ') +
                         "D:\\docs\\Readme1.doc,5\r\n");

    // A path width of 0 leaves the name shown only as "...". Level 0 with --no-folders keeps only
    // the root's file, and its date is left-aligned in 16 columns.
    r = ocatRun({"list", a, "--no-folders", "--no-size", "--path-width", "0", "--date-width", "16",
                 "--date-align", "left", "--level", "0"});
    EXPECT_EQ(r.out, "...07/12/2026 09:05\n");

    std::string out = dir.file("listing.txt");
    // With -o the listing goes only to the file, so standard output stays empty. The custom layout
    // puts four spaces between the name and Folder.
    r = ocatRun({"list", a, "--no-files", "--layout", "custom", "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::readFile(out), "D:    Folder\ndocs    Folder\nreadme    Folder\n");

    // A damaged catalogue: a warning naming it, what was read, and status 1.
    std::string cut = dir.write("cut.cdc", fixture().substr(0, fixture().size() - 3));
    // Names before the cut are listed, and the readme folder is lost.
    r = ocatRun({"list", cut, "--layout", "custom", "--no-size", "--no-date"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(cut), std::string::npos);
    EXPECT_EQ(r.out, "D:\nREADME.TXT\ndocs\nReadme1.doc\n");

    // Folders stored out of order are listed in the order loading sorts them into.
    std::string unsorted = dir.write(
        "u.cdc",
        CdcBytes("", 4).folder(0, "/").folder(1, "b").folder(1, "a").file(1, "f", 1, 0).bytes());
    // The folders are stored as b then a, yet a and its file f come first, in the order loading
    // sorts them into.
    r = ocatRun({"list", unsorted, "--layout", "custom", "--no-size", "--no-date", "--full-paths"});
    EXPECT_EQ(r.out, "/\n/a\n/a/f\n/b\n");
    // /c is not in this catalogue, so status 1.
    EXPECT_EQ(ocatRun({"list", unsorted, "--from", "/c"}).exitCode, 1);

    EXPECT_EQ(ocatRun({"list", dir.file("none.cdc")}).exitCode, 1);
    // A bad option value, --level without a value and list with no catalogue give 2. A missing
    // file or an unknown --from folder give 1.
    EXPECT_EQ(ocatRun({"list", a, "--size-width", "9"}).exitCode, 2);
    EXPECT_EQ(ocatRun({"list", a, "--separator", "3"}).exitCode, 2);
    EXPECT_EQ(ocatRun({"list", a, "--level"}).exitCode, 2);
    EXPECT_EQ(ocatRun({"list", a, "--from", "D:\\x"}).exitCode, 1);
    EXPECT_EQ(ocatRun({"list"}).exitCode, 2);
}

// Indexes are built after a search that had none and answer the next one
// with the same rows; --no-index neither uses nor builds them.
TEST(OcatSearch, NameIndexesAreBuiltAndUsed)
{
    test::TempDir dir;
    // XDG_CACHE_HOME points inside the temporary directory, so indexes land under
    // cache/orvane-catalog/index, where countIndexes counts the entries with ls.
    const std::string cache = dir.file("cache");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string indexes = cache + "/orvane-catalog/index";
    std::string a = dir.write("a.cdc", fixture());
    auto countIndexes = [&] {
        auto r = test::runProcess("/bin/sh", {"-c", "ls '" + indexes + "' 2>/dev/null | wc -l"});
        return r.out;
    };

    // --no-index must neither read nor write an index, so the count stays 0, and its rows are the
    // reference for the indexed runs.
    const auto plain = ocatRun({"search", "--no-index", "e", a});
    EXPECT_EQ(countIndexes(), "0\n");
    for (int pass = 0; pass < 2; ++pass) { // the first builds, the second reads
        // Both passes must match the indexless rows and leave exactly one index, so the second
        // pass adds none.
        auto r = ocatRun({"search", "e", a});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, plain.out);
        EXPECT_EQ(countIndexes(), "1\n");
    }

    std::string cut = dir.write("cut.cdc", fixture().substr(0, fixture().size() - 3));
    std::string b = dir.write("b.cdc", fixture());
    // The damaged and missing catalogues are reported with status 1 and get no index. b gets one,
    // giving two with a's.
    auto r = ocatRun({"index", cut, b, dir.file("missing.cdc")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(cut), std::string::npos);
    EXPECT_NE(r.err.find("Cannot open file " + dir.file("missing.cdc")), std::string::npos);
    EXPECT_EQ(countIndexes(), "2\n");
    EXPECT_EQ(ocatRun({"index"}).exitCode, 2);
    // search --help names the index directory.
    EXPECT_NE(ocatRun({"search", "--help"}).out.find("orvane-catalog/index"), std::string::npos);

    // A deleted catalogue's index goes with --prune; the others stay.
    ::unlink(b.c_str());
    // --prune removes indexes whose catalogue no longer exists. Only b was deleted, so its index
    // goes and a's stays.
    r = ocatRun({"index", "--prune"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1 removed, 1 kept\n");
    EXPECT_EQ(countIndexes(), "1\n");
    ::unsetenv("XDG_CACHE_HOME");
}
