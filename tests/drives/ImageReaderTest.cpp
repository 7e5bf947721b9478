/*
 * Tests DiscImage, which opens an ISO 9660 or UDF image file and scans it into a Catalog as a
 * folder scan would. Most tests build a source tree, scan it with Scanner as the reference, make
 * an image from it with xorriso or genisoimage, and compare both catalogues as path-sorted Entry
 * lists built by collect and entriesOf. Each test runs under a half-hour time zone set by the
 * fixture and restored after it. Other tests cover file order, the form names take, files over 4
 * GiB, damaged images and their reasons, progress and stopping through ScanObserver, and the ocat
 * scan command on images.
 */
#include "drives/ImageReader.h"
#include "catalog/CatalogFile.h"
#include "catalog/DateTime.h"
#include "drives/ArchiveLister.h"
#include "drives/Scanner.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace ocat;

namespace {

// One entry of a catalogue below its root: path, size, time in whole seconds.
struct Entry {
    // Relative to the root, folders joined by "/" with no leading slash.
    std::string path;
    bool folder = false;
    double size = 0;
    // Modification time in milliseconds divided by 1000, so sub-second parts are dropped and
    // images that store only seconds still compare equal.
    std::int64_t seconds = 0;

    // Compares all four members.
    bool operator==(const Entry&) const = default;
};

// Lets gtest print readable entries in a failed comparison; folders appear in brackets.
std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << (e.folder ? "[" : "") << e.path << (e.folder ? "]" : "") << " " << e.size << " "
              << e.seconds;
}

// Depth first: the folder's files, then each child folder followed by its own contents. Folders
// get size 0 and time 0, so only their paths are compared.
void collect(const Catalog& c, std::uint32_t folder, const std::string& prefix,
             std::vector<Entry>& out)
{
    for (const auto& r : c.filesOf(folder))
        out.push_back({prefix + std::string(r.name()), false, r.size,
                       unixMillisFromDateTime(r.modified) / 1000});
    for (std::uint32_t child : c.folder(folder).children) {
        std::string path = prefix + std::string(c.folder(child).name());
        out.push_back({path, true, 0, 0});
        collect(c, child, path + "/", out);
    }
}

// Every entry of the catalogue's first root, sorted by path: a folder scan
// and an image list the same tree in different orders.
std::vector<Entry> entriesOf(const Catalog& c)
{
    std::vector<Entry> out;
    collect(c, c.roots().at(0), "", out);
    // Sorted by path alone; paths are unique within one tree, so the order is total.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return out;
}

std::vector<std::string> fileNames(const Catalog& c, std::uint32_t folder)
{
    std::vector<std::string> names;
    for (const auto& r : c.filesOf(folder))
        names.emplace_back(r.name());
    return names;
}

std::uint32_t childNamed(const Catalog& c, std::uint32_t folder, std::string_view name)
{
    for (std::uint32_t child : c.folder(folder).children)
        if (c.folder(child).name() == name)
            return child;
    return kNoFolder;
}

void setTime(const std::string& path, std::time_t seconds)
{
    timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

// A small tree with what images are known to get wrong: names beyond 8.3
// and in several scripts, a dot-file, a dot-folder, nesting, an empty folder,
// and a time given to the second.
void makeSourceTree(const test::TempDir& dir)
{
    dir.write("src/readme.txt", "hello");
    dir.write("src/.profile", "dot");
    dir.write("src/.cache/skipped.txt", "gone");
    dir.write("src/docs/Ünïcödé名前.txt", "12");
    dir.write("src/docs/a rather long name with spaces.text", "long");
    dir.write("src/docs/deeper/data.bin", std::string(5000, 'x'));
    std::filesystem::create_directories(dir.file("src/empty"));
    // Both times are set; only the modification time reaches the catalogue.
    setTime(dir.file("src/readme.txt"), 1796651130); // 2026-12-07 13:45:30 UTC
    setTime(dir.file("src/docs/deeper/data.bin"), 946684799); // 1999-12-31 23:59:59 UTC
}

Catalog scanFolder(const std::string& path)
{
    Catalog c;
    Scanner scanner;
    // A source that cannot be opened fails the test here, before any comparison.
    EXPECT_TRUE(scanner.scan(path, "/src", c).rootOpened);
    return c;
}

// When the image cannot be opened the failure is recorded and an empty catalogue returned;
// resultOut is filled only after a scan.
Catalog scanImage(const std::string& path, ScanResult* resultOut = nullptr,
                  const ArchiveLister* archives = nullptr)
{
    Catalog c;
    std::string reason;
    auto image = DiscImage::open(path, reason);
    EXPECT_TRUE(image) << reason;
    if (!image)
        return c;
    ScanResult result;
    // nullptr is the observer; archives, when given, turns on listing of archives inside the
    // image.
    EXPECT_TRUE(image->scan("/src", c, result, reason, nullptr, archives)) << reason;
    if (resultOut)
        *resultOut = result;
    return c;
}

void run(const std::string& program, const std::vector<std::string>& args)
{
    ASSERT_TRUE(std::filesystem::exists(program)) << program << " is needed (scripts/install-deps.sh)";
    auto r = test::runProcess(program, args);
    ASSERT_EQ(r.exitCode, 0) << program << ": " << r.err;
}

void makeXorrisoImage(const std::string& source, const std::string& image,
                      const std::vector<std::string>& extensions)
{
    // "-V" sets the volume label the tests read back as "TESTDISC".
    std::vector<std::string> args{"-as", "mkisofs", "-quiet", "-V", "TESTDISC"};
    args.insert(args.end(), extensions.begin(), extensions.end());
    args.insert(args.end(), {"-o", image, source});
    run("/usr/bin/xorriso", args);
}

// Times are written in local time with a zone offset; an odd zone shows
// whether the offset is applied.
class ImageReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // Remembers whether TZ was set at all, so TearDown can unset it rather than set it to an
        // empty value.
        m_savedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "Asia/Kolkata", 1);
        ::tzset();
    }
    void TearDown() override
    {
        // Restores TZ and calls tzset again so the C library drops the test zone.
        if (m_savedTz)
            ::setenv("TZ", m_savedTz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_savedTz;
};

} // namespace

TEST_F(ImageReaderTest, IsoImagesHoldTheTreeOfTheirSource)
{
    test::TempDir dir;
    makeSourceTree(dir);
    // The reference comes from a folder scan of the same source, so images must match it entry by
    // entry, names and times included.
    const std::vector<Entry> expected = entriesOf(scanFolder(dir.file("src")));

    struct Variant {
        const char* what;
        std::vector<std::string> options;
    };
    const Variant variants[] = {
        {"Rock Ridge and Joliet", {"-R", "-J"}},
        {"Rock Ridge", {"-R"}},
        {"Joliet", {"-J"}},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        std::string image = dir.file("disc.iso");
        std::filesystem::remove(image);
        makeXorrisoImage(dir.file("src"), image, v.options);
        EXPECT_EQ(entriesOf(scanImage(image)), expected);
        std::string reason;
        auto opened = DiscImage::open(image, reason);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->volumeLabel(), "TESTDISC");
        // Images without UDF are read from their ISO 9660 side.
        EXPECT_FALSE(opened->readsUdf());
    }
}

TEST_F(ImageReaderTest, FilesComeInTheOrderOfTheDiscsFolderRecords)
{
    // Rock Ridge folders are ordered by their ISO names ("B.TXT" before
    // "_X.TXT"), not by the names shown, nor by where the data lies
    // (written in creation order).
    test::TempDir dir;
    dir.write("src/_x.txt", "1");
    dir.write("src/b.txt", "2");
    dir.write("src/A.txt", "3");
    makeXorrisoImage(dir.file("src"), dir.file("disc.iso"), {"-R"});
    Catalog c = scanImage(dir.file("disc.iso"));
    // Worked order: the ISO names are A.TXT, B.TXT and _X.TXT, and by byte value 'A' (0x41) < 'B'
    // (0x42) < '_' (0x5F).
    EXPECT_EQ(fileNames(c, c.roots()[0]), (std::vector<std::string>{"A.txt", "b.txt", "_x.txt"}));
}

TEST_F(ImageReaderTest, NamesLookAsTheMountedDiscShowsThem)
{
    test::TempDir dir;
    dir.write("src/README.TXT", "1");
    dir.write("src/SUB/DATA.BIN", "22");
    // Plain ISO 9660: lower case, no version.
    makeXorrisoImage(dir.file("src"), dir.file("plain.iso"), {"--norock"});
    Catalog c = scanImage(dir.file("plain.iso"));
    EXPECT_EQ(fileNames(c, c.roots()[0]), std::vector<std::string>{"readme.txt"});
    EXPECT_NE(childNamed(c, c.roots()[0], "sub"), kNoFolder);

    // Rock Ridge names are kept as recorded, even where they look like an
    // ISO version or end in a dot.
    test::TempDir odd;
    odd.write("src/keep;1", "1");
    odd.write("src/trail.", "2");
    makeXorrisoImage(odd.file("src"), odd.file("rr.iso"), {"-R"});
    Catalog r = scanImage(odd.file("rr.iso"));
    std::vector<std::string> names = fileNames(r, r.roots()[0]);
    // Sorted because only the names matter here, not their order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep;1", "trail."}));
}

TEST_F(ImageReaderTest, BridgeImagesAreReadFromTheirUdfSideWithIsoTimes)
{
    test::TempDir dir;
    makeSourceTree(dir);
    // This maker keeps 64 characters of a long name on its UDF side and the
    // whole name on the Rock Ridge side; the file keeps its time all the
    // same, found through the data both sides share.
    std::string longName(70, 'n');
    dir.write("src/" + longName, std::string(3000, 'l'));
    setTime(dir.file("src/" + longName), 1600000000);
    const std::vector<Entry> source = entriesOf(scanFolder(dir.file("src")));

    run("/usr/bin/genisoimage", {"-quiet", "-udf", "-R", "-J", "-V", "BRIDGE", "-o",
                                 dir.file("bridge.iso"), dir.file("src")});
    std::string reason;
    auto image = DiscImage::open(dir.file("bridge.iso"), reason);
    ASSERT_TRUE(image) << reason;
    EXPECT_TRUE(image->readsUdf());
    EXPECT_EQ(image->volumeLabel(), "BRIDGE");

    std::vector<Entry> expected;
    // The expected tree is the source with the long name cut to 64 bytes; size and time stay as
    // the source had them.
    for (Entry e : source) {
        if (e.path == longName)
            e.path.resize(64);
        expected.push_back(e);
    }
    std::sort(expected.begin(), expected.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });
    EXPECT_EQ(entriesOf(scanImage(dir.file("bridge.iso"))), expected);
}

TEST_F(ImageReaderTest, AFileOverFourGibibytesIsOneFileOfItsFullSize)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("src"));
    // Just over the 4 GiB - 2 KiB that one extent holds: two extents.
    const off_t big = 4LL * 1024 * 1024 * 1024 + 123;
    {
        // ftruncate makes the file this size without writing any data.
        int fd = ::open(dir.file("src/big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, big), 0);
        ::close(fd);
    }
    dir.write("src/after.txt", "x");
    // The image would hold 4 GiB of zeros: written sparse.
    run("/bin/sh", {"-c", "/usr/bin/xorriso -as mkisofs -quiet -R -J -iso-level 3 -o - \"$1\" | "
                          "cp --sparse=always /dev/stdin \"$2\"",
                    "sh", dir.file("src"), dir.file("big.iso")});
    Catalog c = scanImage(dir.file("big.iso"));
    std::vector<Entry> entries = entriesOf(c);
    // Sorted by path, so "after.txt" comes before "big.bin".
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].path, "big.bin");
    EXPECT_EQ(entries[1].size, static_cast<double>(big));
    EXPECT_EQ(entries[0].path, "after.txt");
    EXPECT_EQ(entries[0].size, 1.0);
}

TEST_F(ImageReaderTest, DamagedImagesAreAnErrorWithAReason)
{
    test::TempDir dir;
    makeSourceTree(dir);
    // "-no-pad" ends the image right after the last file's data, so cutting three 2048-byte blocks
    // removes part of that data.
    makeXorrisoImage(dir.file("src"), dir.file("disc.iso"), {"-R", "-J", "-no-pad"});
    std::string whole = test::readFile(dir.file("disc.iso"));
    // A fixed seed gives the same noise on every run.
    std::mt19937 random(14);
    std::string noise(200000, '\0');
    for (char& ch : noise)
        ch = static_cast<char>(random());

    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    // Cuts are counted in 2048-byte blocks: 34000 bytes end inside the volume descriptors, which
    // begin at block 16 (32768 bytes), and 19 blocks (38912 bytes) keep the descriptors but not
    // the folders.
    const Case cases[] = {
        {"cut inside the volume descriptors", whole.substr(0, 34000), "the folder / cannot be read"},
        {"cut before the folders", whole.substr(0, 2048 * 19), "the folder / cannot be read"},
        {"cut before the last file's data", whole.substr(0, whole.size() - 2048 * 3),
         "the image is truncated"},
        {"random bytes", noise, "no ISO 9660 or UDF file system found"},
        {"empty", "", "no ISO 9660 or UDF file system found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.write("bad.iso", c.bytes);
        std::string reason;
        auto image = DiscImage::open(path, reason);
        // A cut image may still open; then the scan must fail instead, and either step leaves its
        // reason in the same string.
        if (image) {
            Catalog catalog;
            ScanResult result;
            EXPECT_FALSE(image->scan("/src", catalog, result, reason));
        }
        EXPECT_EQ(reason, c.reason);
    }
    std::string reason;
    EXPECT_FALSE(DiscImage::open(dir.file("missing.iso"), reason));
    // The reason for a file that cannot be opened is the system's error text.
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_EQ(cannotReadImageMessage("/x.iso", reason), "Cannot read image /x.iso: No such file or directory");
}

namespace {
struct StoppingObserver : ScanObserver {
    int entries = 0;
    // 2^30 entries, more than any test makes, so by default it never asks to stop.
    int stopAfter = 1 << 30;
    std::vector<std::string> statusLines;
    void status(std::string_view path) override { statusLines.emplace_back(path); }
    void entry() override { ++entries; }
    // Asks to stop as soon as the count reaches stopAfter.
    bool stopRequested() const override { return entries >= stopAfter; }
};
} // namespace

TEST_F(ImageReaderTest, ReportsProgressAndStops)
{
    test::TempDir dir;
    for (int i = 0; i < 30; ++i)
        dir.write("src/folder/file" + std::to_string(i), "");
    makeXorrisoImage(dir.file("src"), dir.file("disc.iso"), {"-R"});
    std::string reason;
    auto image = DiscImage::open(dir.file("disc.iso"), reason);
    ASSERT_TRUE(image);

    StoppingObserver all;
    Catalog full;
    ScanResult result;
    ASSERT_TRUE(image->scan("/disc", full, result, reason, &all));
    // 31 entries are the folder and its 30 files.
    EXPECT_EQ(all.entries, 31);
    EXPECT_EQ(result.files, 30u);
    EXPECT_FALSE(result.stopped);
    // Only three status lines reach the observer for 31 entries; the first names one of the files.
    ASSERT_EQ(all.statusLines.size(), 3u);
    EXPECT_TRUE(all.statusLines[0].starts_with("/disc/folder/file")) << all.statusLines[0];

    StoppingObserver stopping;
    stopping.stopAfter = 5;
    Catalog partial;
    ASSERT_TRUE(image->scan("/disc", partial, result, reason, &stopping));
    EXPECT_TRUE(result.stopped);
    // The scan honours the request at once: no entry arrives after the fifth.
    EXPECT_EQ(stopping.entries, 5);
}

TEST_F(ImageReaderTest, OcatScanReadsImages)
{
    test::TempDir dir;
    makeSourceTree(dir);
    makeXorrisoImage(dir.file("src"), dir.file("disc.iso"), {"-R", "-J"});
    std::string out = dir.file("disc.cdc");
    auto r = test::runProcess(OCAT_BINARY, {"scan", dir.file("disc.iso"), "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Worked totals: docs, deeper, empty and the root make 4 folders; readme.txt, .profile, the
    // two files in docs and data.bin make 5 files of 5 + 3 + 2 + 4 + 5000 = 5014 bytes, .cache
    // being left out.
    EXPECT_NE(r.err.find("read 4 folders and 5 files (5014 bytes)"), std::string::npos) << r.err;
    Catalog c;
    ASSERT_TRUE(loadCatalog(out, c).ok());
    // Without options the description is the image's volume label and the root folder is named by
    // the image path.
    EXPECT_EQ(c.description, "TESTDISC");
    EXPECT_EQ(c.folder(c.roots()[0]).name(), dir.file("disc.iso"));

    auto named = test::runProcess(OCAT_BINARY, {"scan", dir.file("disc.iso"), "--root", "E:", "-d", "Mine",
                                                "-o", out});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    ASSERT_TRUE(loadCatalog(out, c).ok());
    EXPECT_EQ(c.description, "Mine");
    EXPECT_EQ(c.folder(c.roots()[0]).name(), "E:");

    // A damaged image: the reason, exit status 1, and the old file untouched.
    std::string before = test::readFile(out);
    std::string whole = test::readFile(dir.file("disc.iso"));
    std::string cut = dir.write("cut.iso", whole.substr(0, 34000));
    auto bad = test::runProcess(OCAT_BINARY, {"scan", cut, "-o", out});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "ocat: Cannot read image " + cut + ": the folder / cannot be read\n");
    EXPECT_EQ(test::readFile(out), before);
    // With no earlier catalogue, a failed scan creates no file at all.
    auto none = test::runProcess(OCAT_BINARY, {"scan", cut, "-o", dir.file("new.cdc")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.cdc")));
}
