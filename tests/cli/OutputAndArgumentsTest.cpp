#include "support/CatalogBuilder.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace ocat;
using test::CdcBytes;

namespace {
test::ProcessResult ocatRun(const std::vector<std::string>& args,
                            const std::function<void()>& inChild = {})
{
    return test::runProcess(OCAT_BINARY, args, inChild);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A name that would move the cursor, clear the screen and split a row.
const std::string kHostileName = "a\tb\nc\r\x1b[2J\\d\x7f\xc2\x9b";
const std::string kHostileShown = "a\\tb\\nc\\r\\x1B[2J\\d\\x7F\\xC2\\x9B";

std::string hostileCatalogue()
{
    return CdcBytes("line one\nline two", 2).folder(0, "/").file(1, kHostileName, 5, 0).bytes();
}

// Runs ocat with a terminal as its standard output and returns what the
// terminal received (raw mode: no line-end translation).
std::string runOnTerminal(const std::vector<std::string>& args)
{
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return "openpty failed";
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    std::vector<char*> argv{const_cast<char*>(OCAT_BINARY)};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(slave, 1);
        ::close(master);
        ::execv(OCAT_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(slave);
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break; // EIO once the child has gone
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}
} // namespace

TEST(OcatOutput, AFailedWriteIsAnErrorNeverStatusZero)
{
    test::TempDir dir;
    std::string a =
        dir.write("a.cdc", CdcBytes("Disc", 2).folder(0, "D:").file(0, "a", 1, 0).bytes());
    struct Sink {
        std::string name;
        std::function<void()> redirect;
        std::string reason;
    };
    const Sink sinks[] = {
        {"full device",
         [] {
             int fd = ::open("/dev/full", O_WRONLY);
             ::dup2(fd, 1);
         },
         std::strerror(ENOSPC)},
        {"closed", [] { ::close(1); }, std::strerror(EBADF)},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"info", a}, {"list", a}, {"search", "a", a}, {"--help"}, {"list", "--help"},
    };
    for (const Sink& sink : sinks) {
        for (const auto& args : commands) {
            auto r = ocatRun(args, sink.redirect);
            EXPECT_EQ(r.exitCode, 1) << sink.name << " " << args[0];
            EXPECT_TRUE(contains(r.err, "ocat: Cannot write standard output: " + sink.reason))
                << sink.name << " " << args[0] << ": " << r.err;
        }
        // A command that prints nothing does not mind.
        auto r = ocatRun({"describe", a, "New"}, sink.redirect);
        EXPECT_EQ(r.exitCode, 0) << sink.name << r.err;
    }

    // -o onto a full device: written through (never replaced) and reported.
    std::string full = "/dev/full";
    if (::geteuid() == 0) {
        // Root could replace the real one if that were broken; use a copy.
        full = dir.file("full");
        ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    }
    auto r = ocatRun({"list", a, "-o", full});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ocat: Cannot write file " + full + ": " + std::strerror(ENOSPC) + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(OcatArguments, SharedRulesOfEveryCommand)
{
    test::TempDir dir;
    std::string a = dir.write(
        "a.cdc", CdcBytes("", 3).folder(0, "/").file(1, "x--help", 1, 0).folder(1, "sub").bytes());
    dir.write("-dash.cdc", test::readFile(a));
    auto inDir = [&dir] { (void)::chdir(dir.path().c_str()); };

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string outPart; // expected in stdout ("" = nothing particular)
        std::string errPart; // expected in stderr
    };
    const Case cases[] = {
        // After "--", "--help" is a search text and "-dash.cdc" a file.
        {{"search", "--", "--help", a}, 0, "x--help\t/\ta.cdc", ""},
        {{"info", "--", "-dash.cdc"}, 0, "Files: 1\n", ""},
        {{"list", "--layout", "custom", "--", "-dash.cdc"}, 0, "x--help", ""},
        {{"describe", "--", "-dash.cdc", "-text"}, 0, "", ""},
        // An option's value is never taken for help.
        {{"search", "x", a, "--from", "--help"}, 1, "", "No folder --help in"},
        // Help wins wherever an option may stand, even beside a wrong one.
        {{"list", a, "--bogus", "-h"}, 0, "usage: ocat list", ""},
        {{"scan", "--help", "-o"}, 0, "usage: ocat scan", ""},
        // Single-value options once only, however they are spelled.
        {{"list", a, "--level", "1", "--level", "2"}, 2, "", "--level given more than once"},
        {{"scan", dir.path(), "-o", "x.cdc", "--output", "y.cdc"}, 2, "", "given more than once"},
        {{"list", a, "--level=0", "--layout=custom", "--no-size", "--no-date"}, 0, "/\n", ""},
        {{"list", a, "--no-size=1"}, 2, "", "--no-size takes no value"},
        {{"info", "-dash.cdc"}, 2, "", "unknown option -dash.cdc"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& arg : c.args)
            shown += arg + " ";
        auto r = ocatRun(c.args, inDir);
        EXPECT_EQ(r.exitCode, c.exitCode) << shown << r.err;
        EXPECT_TRUE(contains(r.out, c.outPart)) << shown << r.out;
        EXPECT_TRUE(contains(r.err, c.errPart)) << shown << r.err;
    }
    EXPECT_TRUE(contains(test::readFile(dir.file("-dash.cdc")), "-text"));
}

TEST(OcatDamaged, EveryReaderPrintsWhatWasReadAndExitsOne)
{
    test::TempDir dir;
    std::string cut =
        dir.write("cut.cdc", CdcBytes("", 4).folder(0, "/").file(1, "kept.txt", 1, 0).bytes());
    const std::vector<std::vector<std::string>> commands = {
        {"info", cut},
        {"list", cut},
        {"search", "kept", cut},
        {"search", "kept", cut, "--from", "/"},
        {"list", cut, "-o", dir.file("listing.txt")},
    };
    for (const auto& args : commands) {
        auto r = ocatRun(args);
        EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args.size();
        EXPECT_TRUE(contains(r.err, "warning: ") && contains(r.err, cut)) << r.err;
        if (args.back() != dir.file("listing.txt")) {
            EXPECT_TRUE(contains(r.out, args[0] == "info" ? "Files: 1" : "kept.txt")) << r.out;
        }
    }
    EXPECT_TRUE(contains(test::readFile(dir.file("listing.txt")), "kept.txt"));
}

TEST(OcatControlCharacters, EscapedInRowsAndOnTerminalsKeptInFiles)
{
    test::TempDir dir;
    std::string a = dir.write("a.cdc", hostileCatalogue());

    // One row of five fields, whatever the name holds.
    auto r = ocatRun({"search", "a", a});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kHostileShown + "\t/\ta.cdc\t5\t30/12/1899 00:00\n");

    const std::vector<std::string> list = {"list",      a,           "--layout",    "custom",
                                           "--no-size", "--no-date", "--no-folders"};
    // A pipe and a file get the catalogue's bytes, a terminal sees them escaped.
    EXPECT_EQ(ocatRun(list).out, kHostileName + "\n");
    std::vector<std::string> toFile = list;
    toFile.insert(toFile.end(), {"-o", dir.file("out.txt")});
    ASSERT_EQ(ocatRun(toFile).exitCode, 0);
    EXPECT_EQ(test::readFile(dir.file("out.txt")), kHostileName + "\n");
    EXPECT_EQ(runOnTerminal(list), kHostileShown + "\n");
    // Columns are filled by what is shown.
    EXPECT_EQ(runOnTerminal({"list", a, "--no-folders", "--no-date", "--path-width", "40"}),
              kHostileShown + std::string(40 - kHostileShown.size(), ' ') + std::string(9, ' ') +
                  "5\n");

    // The paths of a session, too.
    std::string escName = dir.write("esc\x1b[2J.cdc", hostileCatalogue());
    std::string session = dir.write("s.ocs", "[Catalogues]\r\n0=" + escName + "\r\n");
    EXPECT_EQ(ocatRun({"session", session}).out, escName + "\n");
    EXPECT_EQ(runOnTerminal({"session", session}), dir.file("esc\\x1B[2J.cdc") + "\n");

    // info keeps each value on its line.
    EXPECT_TRUE(
        contains(ocatRun({"info", a}).out, "Description: line one\\nline two\nFolders: 1\n"));
}

// The Folder and Catalog columns are checked once per folder and per
// catalogue, not every row: rows from clean and hostile folders and
// catalogues in turn must each be escaped as their own text says, whichever
// way the rows are found (a scan, a name index, a loaded catalogue).
TEST(OcatControlCharacters, EachFolderAndCatalogueEscapedAsItsOwn)
{
    test::TempDir dir;
    const std::string cache = dir.file("cache");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string bytes = CdcBytes("", 7)
                                  .folder(0, "/")
                                  .file(1, "x0", 1, 0)
                                  .folder(1, "a\tb")
                                  .file(2, "x1", 1, 0)
                                  .folder(1, "clean")
                                  .file(2, "x2", 1, 0)
                                  .folder(2, "c\nd")
                                  .bytes();
    const std::string plain = dir.write("plain.cdc", bytes);
    const std::string hostile = dir.write("e\x01.cdc", bytes);
    auto rows = [](const std::string& caption) {
        const std::string tail = "\t" + caption + "\t1\t30/12/1899 00:00\n";
        return "x0\t/" + tail + "x1\t/a\\tb/" + tail + "x2\t/clean/" + tail;
    };
    const std::string expected = rows("plain.cdc") + rows("e\\x01.cdc") + rows("plain.cdc");
    const std::vector<std::string> search = {"search", "x", plain, hostile, plain};
    for (const char* how : {"scan", "index"}) {
        std::vector<std::string> args = search;
        if (std::string(how) == "scan")
            args.push_back("--no-index");
        else
            ASSERT_EQ(ocatRun({"index", plain, hostile}).exitCode, 0);
        auto r = ocatRun(args);
        EXPECT_EQ(r.exitCode, 0) << how << r.err;
        EXPECT_EQ(r.out, expected) << how;
    }
    // (Paths from a loaded catalogue carry no separator at their end.)
    const std::string tail = "\te\\x01.cdc\t1\t30/12/1899 00:00\n";
    auto r = ocatRun({"search", "x", hostile, "--from", "/"});
    EXPECT_EQ(r.out, "x0\t/" + tail + "x1\t/a\\tb" + tail + "x2\t/clean" + tail);
    r = ocatRun({"search", "d", hostile, "--from", "/", "--folders-only"});
    EXPECT_EQ(r.out, "c\\nd\t/clean/c\\nd\te\\x01.cdc\tFolder\t30/12/1899 00:00\n");
    ::unsetenv("XDG_CACHE_HOME");
}

TEST(OcatErrorBoundary, RunningOutOfMemoryIsAMessageAndStatusOne)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
    test::TempDir dir;
    // A description of 2 GiB in a sparse file: real to the reader, no disk used.
    std::string big = dir.write("big.cdc", test::le32(0x80000000u));
    ASSERT_EQ(::truncate(big.c_str(), 4 + 0x80000000LL + 4), 0);
    auto r = ocatRun({"info", big}, [] {
        rlimit limit{512u << 20, 512u << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.starts_with("ocat: Not enough memory")) << r.err;
#endif
}

// Standard output redirected to a file gets the listing's lines while the
// catalogue's order is still being checked; a catalogue that turns out to
// need loading must leave exactly the sorted listing after what the file
// held, however it was opened.
TEST(OcatOutput, ListingToAFileKeepsOnlyTheSortedLines)
{
    test::TempDir dir;
    constexpr int kFolders = 200000; // 12 MB: many parts are written before the end is checked
    for (bool sorted : {true, false}) {
        CdcBytes made("", 1 + 2 * kFolders);
        made.folder(0, "/");
        for (int f = 0; f < kFolders; ++f) {
            // The last folder sorts before its elder sibling when unsorted.
            const int n = !sorted && f == kFolders - 1 ? f - 2 : f;
            made.folder(1, "folder" + std::to_string(100000 + n));
            made.file(2, "file.txt", 1000.0 + f, 40000.0);
        }
        const std::string cdc = dir.write("c.cdc", made.bytes());
        auto piped = ocatRun({"list", cdc});
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        const std::string out = dir.file("out.txt");
        struct Opening {
            const char* name;
            int flags;
            std::string before;
        };
        for (const Opening& how : {Opening{"new", O_WRONLY | O_CREAT | O_TRUNC, ""},
                                   Opening{"at the end", O_WRONLY, "kept\n"},
                                   Opening{"appending", O_WRONLY | O_APPEND, "kept\n"}}) {
            dir.write("out.txt", how.before);
            auto r = ocatRun({"list", cdc}, [&] {
                int fd = ::open(out.c_str(), how.flags, 0644);
                ::lseek(fd, 0, SEEK_END);
                ::dup2(fd, 1);
            });
            EXPECT_EQ(r.exitCode, 0) << how.name << ": " << r.err;
            EXPECT_TRUE(test::readFile(out) == how.before + piped.out)
                << how.name << (sorted ? ", sorted" : ", unsorted");
        }
    }
}
