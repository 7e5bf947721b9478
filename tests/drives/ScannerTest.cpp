/*
 * Tests the directory walk that fills a Catalog, using real trees built in a temporary directory
 * and checking both the catalog and the counts in the returned ScanResult. Small subclasses change
 * the walk through protected members of Scanner: one clears m_openat2Allowed so every folder is
 * checked by stat, another makes openFolder fail for one folder name. A RecordingObserver passed
 * to scan counts entries, records status lines and can ask the walk to stop. Several tests
 * serialize the catalogs from two scanner variants or thread counts and require identical bytes.
 * Some tests cap the process's descriptors with DescriptorLimit for the length of one scan only.
 */
#include "drives/Scanner.h"
#include "catalog/CatalogFile.h"
#include "catalog/DateTime.h"
#include "support/DescriptorLimit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ocat;

namespace {

void makeFolder(const std::string& path) { std::filesystem::create_directories(path); }

// Creates or truncates the file with mode 0644, and a nonzero size is set by ftruncate so even
// gigabyte sizes cost no disk space. A failed ASSERT here returns from this helper only, not from
// the calling test.
void makeFile(const std::string& path, off_t size = 0)
{
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    if (size > 0) {
        ASSERT_EQ(::ftruncate(fd, size), 0); // sparse: no blocks written
    }
    ::close(fd);
}

// Child of a folder by name; kNoFolder when absent.
std::uint32_t childNamed(const Catalog& c, std::uint32_t folder, std::string_view name)
{
    // Linear search over the folder's children; the first child with that name wins.
    for (std::uint32_t child : c.folder(folder).children)
        if (c.folder(child).name() == name)
            return child;
    return kNoFolder;
}

std::vector<std::string> fileNames(const Catalog& c, std::uint32_t folder)
{
    std::vector<std::string> names;
    // Names are returned in the catalog's stored order, so callers sort them when the listing
    // order does not matter.
    for (const auto& r : c.filesOf(folder))
        names.emplace_back(r.name());
    return names;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Counts the entries of /proc/self/fd. Both counts in a test are taken the same way, so their
// difference shows descriptors left open by the scan.
int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Walks as on a kernel without openat2.
class StatEveryFolderScanner : public Scanner {
public:
    // The flag is set before any scan runs, so every folder of this scanner's walks is checked the
    // way a kernel without openat2 would need.
    StatEveryFolderScanner() { m_openat2Allowed = false; }
};

// stopRequested is const in ScanObserver, so stopAnswered is mutable to remember that a stop was
// given. entriesAfterStop counts entries reported after that moment, which must stay zero. The
// default stopAfter of -1 never asks to stop.
struct RecordingObserver : ScanObserver {
    std::vector<std::string> statusLines;
    int entries = 0;
    int stopAfter = -1; // ask to stop once this many entries were seen
    int entriesAfterStop = 0;
    mutable bool stopAnswered = false;

    bool stopRequested() const override
    {
        // With stopAfter 100, calls return false up to the hundredth entry and true from then on,
        // every time.
        bool stop = stopAfter >= 0 && entries >= stopAfter;
        if (stop)
            stopAnswered = true;
        return stop;
    }
    void status(std::string_view path) override { statusLines.emplace_back(path); }
    void entry() override
    {
        ++entries;
        if (stopAnswered)
            ++entriesAfterStop;
    }
};

} // namespace

// The root plus A and B make 3 folders. The only file holds 1234 bytes, so bytes and the file's
// size both read 1234.
TEST(Scanner, ReadsFoldersAndFilesWithSizes)
{
    test::TempDir dir;
    makeFolder(dir.file("A"));
    makeFolder(dir.file("B"));
    dir.write("A/x.txt", std::string(1234, 'x'));

    Catalog c;
    Scanner scanner;
    ScanResult r = scanner.scan(dir.path(), "C:", c);
    // The tree is sorted before children are read by index, because the walk follows the directory
    // listing and readdir returns names in no fixed order; after sorting, A comes before B.
    c.sortTree();

    EXPECT_TRUE(r.rootOpened);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.folders, 3u);
    EXPECT_EQ(r.files, 1u);
    EXPECT_EQ(r.bytes, 1234u);
    ASSERT_EQ(c.roots().size(), 1u);
    std::uint32_t root = c.roots()[0];
    EXPECT_EQ(c.folder(root).name(), "C:");
    EXPECT_TRUE(c.filesOf(root).empty());
    ASSERT_EQ(c.folder(root).children.size(), 2u);
    std::uint32_t a = c.folder(root).children[0];
    std::uint32_t b = c.folder(root).children[1];
    EXPECT_EQ(c.folder(a).name(), "A");
    EXPECT_EQ(c.folder(b).name(), "B");
    ASSERT_EQ(c.filesOf(a).size(), 1u);
    EXPECT_EQ(c.filesOf(a)[0].name(), "x.txt");
    EXPECT_EQ(c.filesOf(a)[0].size, 1234.0);
    EXPECT_TRUE(c.filesOf(b).empty());
    EXPECT_TRUE(c.folder(b).children.empty());
    // folderPath joins the display root and folder names with a backslash, even for a tree read
    // from a POSIX path.
    EXPECT_EQ(c.folderPath(a), "C:\\A");
}

TEST(Scanner, SkipsDotFoldersButRecordsEveryFile)
{
    test::TempDir dir;
    dir.write(".cache/inner/deep.txt", "x");
    dir.write(".cache/top.txt", "x");
    dir.write(".profile", "p");
    dir.write("docs/.hidden", "h");
    dir.write("docs/.git/config", "c");
    dir.write("docs/readme", "r");
    makeFile(dir.file("empty"));

    Catalog c;
    Scanner scanner;
    scanner.scan(dir.path(), dir.path(), c);
    Catalog viaStat;
    StatEveryFolderScanner statScanner;
    statScanner.scan(dir.path(), dir.path(), viaStat);
    // The stat-every-folder walk must build byte for byte the same catalog as the default walk.
    EXPECT_EQ(serializeCatalog(viaStat), serializeCatalog(c));
    std::uint32_t root = c.roots()[0];
    EXPECT_EQ(sorted(fileNames(c, root)), (std::vector<std::string>{".profile", "empty"}));
    ASSERT_EQ(c.folder(root).children.size(), 1u);
    std::uint32_t docs = childNamed(c, root, "docs");
    ASSERT_NE(docs, kNoFolder);
    EXPECT_EQ(sorted(fileNames(c, docs)), (std::vector<std::string>{".hidden", "readme"}));
    EXPECT_TRUE(c.folder(docs).children.empty());
    EXPECT_EQ(c.countFiles(), 4u);
}

// The big file's size does not fit in 32 bits, and the stamped file carries 250 ms in its
// nanoseconds. Scanning under four time zones must give the same encoded time each run, so the
// result may not depend on the local zone.
TEST(Scanner, KeepsFullSizesAndUtcTimesWithMilliseconds)
{
    test::TempDir dir;
    makeFile(dir.file("big.iso"), 5000000000LL);
    makeFile(dir.file("stamped"));
    // 2026-12-07 13:45:30.250 UTC
    const std::time_t when = 1796651130;
    // Access and modification times are both set, with 250000000 ns for the 250 ms that
    // encodeDateTime must keep.
    struct timespec times[2] = {{when, 250000000}, {when, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("stamped").c_str(), times, 0), 0);
    CalendarTime expected{2026, 12, 7, 13, 45, 30, 250};

    // TZ is saved here and restored after the loop, or unset when it was absent, so later tests
    // see the zone they started with.
    const char* oldTz = std::getenv("TZ");
    std::string savedTz = oldTz ? oldTz : "";
    // The zones lie behind UTC, a half hour off a whole hour, and far ahead of it, so any
    // local-time conversion would show as a wrong value.
    for (const char* tz : {"UTC", "America/New_York", "Asia/Kolkata", "Pacific/Kiritimati"}) {
        ::setenv("TZ", tz, 1);
        ::tzset();
        Catalog c;
        Scanner scanner;
        scanner.scan(dir.path(), "/x", c);
        std::uint32_t root = c.roots()[0];
        double bigSize = -1, stampedTime = -1;
        for (const auto& rec : c.filesOf(root)) {
            if (rec.name() == "big.iso")
                bigSize = rec.size;
            if (rec.name() == "stamped")
                stampedTime = rec.modified;
        }
        EXPECT_EQ(bigSize, 5000000000.0) << tz;
        EXPECT_EQ(stampedTime, encodeDateTime(expected)) << tz;
    }
    if (oldTz)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Forty files f0 to f39; for i of 0, 7, 14, 21, 28 and 35 a folder d<i> holding one file is added,
// six sub-folders in all.
TEST(Scanner, KeepsListingOrderOfFilesAcrossSubfolders)
{
    // Sub-folders are read in the middle of their parent's listing; the
    // parent's files must still come out in one run, in listing order.
    test::TempDir dir;
    for (int i = 0; i < 40; ++i) {
        dir.write("f" + std::to_string(i), "");
        if (i % 7 == 0)
            dir.write("d" + std::to_string(i) + "/inner" + std::to_string(i), "");
    }
    std::vector<std::string> listed;
    DIR* d = ::opendir(dir.path().c_str());
    // readdir also returns the dot entries and the d folders; keeping only names that start with
    // 'f' gives the expected file order.
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] == 'f')
            listed.emplace_back(e->d_name);
    ::closedir(d);

    Catalog c;
    Scanner scanner;
    scanner.scan(dir.path(), "/r", c);
    std::uint32_t root = c.roots()[0];
    EXPECT_EQ(fileNames(c, root), listed);
    EXPECT_EQ(c.folder(root).children.size(), 6u);
    for (std::uint32_t child : c.folder(root).children)
        EXPECT_EQ(c.filesOf(child).size(), 1u);
}

// Every link is recorded as a file and never entered, so the links to "." and ".." cause no loop
// and the scan counts only the root and sub as folders. A dangling link is recorded like any
// other.
TEST(Scanner, RecordsSymbolicLinksAsFilesWithoutFollowing)
{
    test::TempDir dir;
    dir.write("sub/file", "abc");
    ASSERT_EQ(::symlink(".", dir.file("sub/loop").c_str()), 0);
    ASSERT_EQ(::symlink("..", dir.file("sub/up").c_str()), 0);
    ASSERT_EQ(::symlink("sub", dir.file("tosub").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent/x", dir.file("dangling").c_str()), 0);

    Catalog c;
    Scanner scanner;
    ScanResult r = scanner.scan(dir.path(), "/r", c);
    EXPECT_EQ(r.folders, 2u);
    std::uint32_t root = c.roots()[0];
    EXPECT_EQ(sorted(fileNames(c, root)), (std::vector<std::string>{"dangling", "tosub"}));
    std::uint32_t sub = childNamed(c, root, "sub");
    ASSERT_NE(sub, kNoFolder);
    EXPECT_EQ(sorted(fileNames(c, sub)), (std::vector<std::string>{"file", "loop", "up"}));
    EXPECT_TRUE(c.folder(sub).children.empty());
}

namespace {
// Fails to open the folders of one name, as a folder without read permission
// does. Several threads may open folders, by paths below the root.
class DenyingScanner : public Scanner {
public:
    explicit DenyingScanner(std::string name) : m_name(std::move(name)) {}

protected:
    // The last path component is compared with the name. When the path has no slash, rfind gives
    // npos, and npos + 1 wraps to 0, so the whole path is compared. errno EACCES matches what a
    // folder without read permission gives.
    int openFolder(int parentFd, const char* path) override
    {
        std::string_view p(path);
        if (p.substr(p.rfind('/') + 1) == m_name) {
            errno = EACCES;
            return -1;
        }
        return Scanner::openFolder(parentFd, path);
    }

private:
    std::string m_name;
};
} // namespace

// The locked folder is still recorded, but empty, so its two files are not counted and files is 2.
// An unreadable folder is counted in unreadableFolders and is not a failure, so failure stays
// empty.
TEST(Scanner, UnreadableFolderIsEmptyAndTheWalkGoesOn)
{
    test::TempDir dir;
    dir.write("a/before.txt", "1");
    dir.write("locked/secret.txt", "2");
    dir.write("locked/inner/deeper.txt", "3");
    dir.write("z/after.txt", "4");

    Catalog c;
    DenyingScanner scanner("locked");
    ScanResult r = scanner.scan(dir.path(), "/r", c);
    EXPECT_TRUE(r.rootOpened);
    std::uint32_t root = c.roots()[0];
    std::uint32_t locked = childNamed(c, root, "locked");
    ASSERT_NE(locked, kNoFolder);
    EXPECT_TRUE(c.filesOf(locked).empty());
    EXPECT_TRUE(c.folder(locked).children.empty());
    EXPECT_EQ(c.filesOf(childNamed(c, root, "a")).size(), 1u);
    EXPECT_EQ(c.filesOf(childNamed(c, root, "z")).size(), 1u);
    EXPECT_EQ(r.files, 2u);
    EXPECT_EQ(r.unreadableFolders, 1u);
    EXPECT_TRUE(r.failure.empty());

    // The superuser is not stopped by permission bits, so the real chmod check runs only for other
    // users, and the mode is set back to 0755 so TempDir can remove the tree.
    if (::geteuid() != 0) {
        // Without privileges a real permission bit does the same.
        ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0), 0);
        Catalog real;
        Scanner plain;
        plain.scan(dir.path(), "/r", real);
        std::uint32_t realLocked = childNamed(real, real.roots()[0], "locked");
        ASSERT_NE(realLocked, kNoFolder);
        EXPECT_TRUE(real.filesOf(realLocked).empty());
        // The second scan here is made only to read its unreadableFolders count.
        EXPECT_EQ(plain.scan(dir.path(), "/r", real).unreadableFolders, 1u);
        ::chmod(dir.file("locked").c_str(), 0755);
    }
}

// A root that cannot be opened still leaves one folder, named by the display name, with rootOpened
// false. An empty root that opens also gives one folder and no files.
TEST(Scanner, MissingRootYieldsTheRootAlone)
{
    test::TempDir dir;
    Catalog c;
    Scanner scanner;
    ScanResult r = scanner.scan(dir.file("absent"), "/dev/sr0", c);
    EXPECT_FALSE(r.rootOpened);
    ASSERT_EQ(c.folders().size(), 1u);
    EXPECT_EQ(c.folder(0).name(), "/dev/sr0");

    Catalog empty;
    r = scanner.scan(dir.path(), "/media/blank", empty);
    EXPECT_TRUE(r.rootOpened);
    EXPECT_EQ(empty.folders().size(), 1u);
    EXPECT_EQ(empty.countFiles(), 0u);
}


// Twenty-five nested 200-character names make a path of about 5025 bytes, so the tree is built
// with mkdirat and openat relative to the previous level's descriptor instead of a full path.
TEST(Scanner, HasNoPathLengthLimit)
{
    test::TempDir dir;
    const std::string longName(200, 'n');
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const int depth = 25; // 25 * 201 bytes: well past PATH_MAX
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, longName.c_str(), 0755), 0);
        int next = ::openat(fd, longName.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    int file = ::openat(fd, "bottom.txt", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "12345", 5), 5);
    ::close(file);
    ::close(fd);

    Catalog c;
    Scanner scanner;
    RecordingObserver observer;
    ScanResult r = scanner.scan(dir.path(), "/r", c, &observer);
    // depth + 1 folders: the root at level 0 and one per name, the bottom one at level 25.
    EXPECT_EQ(r.folders, static_cast<std::uint32_t>(depth + 1));
    ASSERT_EQ(r.files, 1u);
    EXPECT_EQ(c.files()[0].name(), "bottom.txt");
    EXPECT_EQ(c.files()[0].size, 5.0);
    EXPECT_EQ(c.deepestLevel(), static_cast<std::uint32_t>(depth));
    std::uint32_t deepest = 0;
    // Only one folder sits at level 25, so the loop ends with it in deepest.
    for (std::uint32_t i = 0; i < c.folders().size(); ++i)
        if (c.folder(i).level == static_cast<std::uint32_t>(depth))
            deepest = i;
    EXPECT_GT(c.folderPath(deepest).size(), 4096u);

    // Removal also goes relative to a descriptor, because the full path is too long for path-based
    // calls.
    int base = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    test::removeTreeAt(base, longName.c_str());
    ::close(base);
}

// The observer's status is reported every tenth entry, with the display root joined to the name by
// '/'. Twenty-five entries give status at entries 10 and 20, two lines.
TEST(Scanner, StatusLineShowsEveryTenthEntryAcrossScans)
{
    test::TempDir dir;
    for (int i = 0; i < 25; ++i)
        dir.write("f" + std::to_string(i), "");
    Scanner scanner;
    RecordingObserver observer;
    Catalog first;
    scanner.scan(dir.path(), "/media/d", first, &observer);
    EXPECT_EQ(observer.entries, 25);
    ASSERT_EQ(observer.statusLines.size(), 2u);
    for (const auto& line : observer.statusLines) {
        EXPECT_TRUE(line.starts_with("/media/d/f")) << line;
    }
    // The count goes on from the previous scan: entries 30, 40 and 50 overall.
    Catalog second;
    observer.statusLines.clear();
    // The same scanner and observer are reused; entries 26 to 50 of this scan report status at 30,
    // 40 and 50.
    scanner.scan(dir.path(), "/media/d", second, &observer);
    EXPECT_EQ(observer.statusLines.size(), 3u);
}

// Levels 0 to 4 each get 30 files, and level0 to level3 each hold the next level, 150 files in
// all. The walk must stop at exactly 100 entries with none after the stop, close every folder it
// opened, and leave a catalog whose file count matches the result.
TEST(Scanner, StopEndsEveryOpenLevelAtItsNextEntry)
{
    test::TempDir dir;
    // Five levels deep, each level with files before and after its sub-folder.
    std::string path;
    for (int level = 0; level < 5; ++level) {
        for (int i = 0; i < 30; ++i)
            dir.write(path + "file" + std::to_string(i), "x");
        path += "level" + std::to_string(level) + "/";
    }
    // Counted before the scanner exists, so descriptors of the scanner object itself would also
    // show.
    int before = openDescriptors();
    Scanner scanner;
    RecordingObserver observer;
    observer.stopAfter = 100; // somewhere inside level 3 or 4
    Catalog c;
    ScanResult r = scanner.scan(dir.path(), "/r", c, &observer);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(observer.entries, 100);
    EXPECT_EQ(observer.entriesAfterStop, 0);
    EXPECT_LT(r.files, 150u);
    EXPECT_EQ(openDescriptors(), before);
    // What was read is a consistent tree.
    EXPECT_EQ(c.countFiles(), r.files);
}

// A tmpfs is mounted on mnt, which needs privileges, so the test is skipped where the mount fails.
// Both walk variants must record mnt as an empty folder without reading the file inside the other
// file system.
TEST(Scanner, MountPointInsideIsAnEmptyFolder)
{
    test::TempDir dir;
    dir.write("plain/kept.txt", "k");
    makeFolder(dir.file("mnt"));
    if (::mount("ocat-test", dir.file("mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    {
        std::FILE* f = std::fopen(dir.file("mnt/other-fs.txt").c_str(), "w");
        std::fclose(f);
    }
    Scanner withOpenat2;
    StatEveryFolderScanner withStat;
    for (Scanner* scanner :
         {static_cast<Scanner*>(&withOpenat2), static_cast<Scanner*>(&withStat)}) {
        Catalog c;
        scanner->scan(dir.path(), "/r", c);
        std::uint32_t root = c.roots()[0];
        std::uint32_t mnt = childNamed(c, root, "mnt");
        ASSERT_NE(mnt, kNoFolder);
        EXPECT_TRUE(c.filesOf(mnt).empty());
        EXPECT_TRUE(c.folder(mnt).children.empty());
        EXPECT_EQ(c.filesOf(childNamed(c, root, "plain")).size(), 1u);
    }
    ::umount(dir.file("mnt").c_str());
}

namespace {
using test::DescriptorLimit;

// level0/level1/.../levelN-1, each level with a file and a sibling folder
// holding a file, so the walk has work left at every level on its way back up.
void makeDeepTree(const std::string& root, int depth)
{
    // Folders are created before the files in them, because makeFile opens with O_CREAT only and
    // does not create parent folders.
    std::string path = root;
    for (int i = 0; i < depth; ++i) {
        path += "/level" + std::to_string(i);
        makeFolder(path + "/side" + std::to_string(i));
        makeFile(path + "/side" + std::to_string(i) + "/s.txt", 1);
        makeFile(path + "/f" + std::to_string(i) + ".txt", 2);
    }
}
} // namespace

// Each case pairs a number of spare descriptors with a scanner. The limit holds only inside the
// block around scan, so the checks afterwards can open files. The first catalog's serialization
// becomes the reference that every other case must equal. Counts follow from makeDeepTree: the
// root plus a level and a side folder per step give 1 + 2 * 100 folders, two files per step give
// 200 files, and the last side folder sits at level 101.
TEST(Scanner, DeepTreeIsReadWholeUnderALowDescriptorLimit)
{
    test::TempDir dir;
    const int depth = 100;
    makeDeepTree(dir.path(), depth);
    StatEveryFolderScanner statting;
    Scanner plain;
    plain.setThreads(1);
    // Four threads want more descriptors than the tighter limit leaves.
    Scanner parallel;
    parallel.setThreads(4);
    std::string whole;
    for (auto [spare, scanner] : {std::pair{8, &plain},
                                  {8, &parallel},
                                  {2, &plain},
                                  {2, &parallel},
                                  {8, static_cast<Scanner*>(&statting)}}) {
        SCOPED_TRACE(spare);
        Catalog c;
        ScanResult r;
        {
            DescriptorLimit limit(spare);
            r = scanner->scan(dir.path(), "/r", c);
        }
        if (whole.empty())
            whole = serializeCatalog(c);
        EXPECT_TRUE(whole == serializeCatalog(c));
        EXPECT_TRUE(r.failure.empty()) << r.failure;
        EXPECT_EQ(r.unreadableFolders, 0u);
        EXPECT_EQ(r.folders, static_cast<std::uint32_t>(1 + 2 * depth));
        EXPECT_EQ(r.files, static_cast<std::uint32_t>(2 * depth));
        EXPECT_EQ(c.deepestLevel(), static_cast<std::uint32_t>(depth + 1));
        // Every file sits in its own folder, not just counted.
        std::uint32_t at = c.roots()[0];
        // Walks down the level chain and checks that each level holds only its f file and a side
        // folder holding only s.txt.
        for (int i = 0; i < depth && at != kNoFolder; ++i) {
            at = childNamed(c, at, "level" + std::to_string(i));
            ASSERT_NE(at, kNoFolder) << i;
            EXPECT_EQ(fileNames(c, at), std::vector<std::string>{"f" + std::to_string(i) + ".txt"});
            std::uint32_t side = childNamed(c, at, "side" + std::to_string(i));
            ASSERT_NE(side, kNoFolder);
            EXPECT_EQ(fileNames(c, side), std::vector<std::string>{"s.txt"});
        }
    }
}

// A limit of one spare descriptor lets the root open but nothing below it. The scan must then
// report a failure naming /r/level0 and the EMFILE message rather than return a smaller tree. Both
// one and four threads are tried.
TEST(Scanner, NoDescriptorLeftIsAFailureNotASmallerTree)
{
    test::TempDir dir;
    makeDeepTree(dir.path(), 3);
    for (unsigned threads : {1u, 4u}) {
        Scanner scanner;
        scanner.setThreads(threads);
        // Read whole first: this also lets sanitizer run-time checks, which need
        // descriptors of their own, do their work before the limit.
        Catalog whole;
        ASSERT_TRUE(scanner.scan(dir.path(), "/r", whole).failure.empty());
        // Seven folders: the root plus three levels and three side folders.
        ASSERT_EQ(whole.folders().size(), 7u);
        Catalog c;
        ScanResult r;
        {
            DescriptorLimit limit(1); // the root, nothing below it
            r = scanner.scan(dir.path(), "/r", c);
        }
        EXPECT_TRUE(r.rootOpened);
        EXPECT_NE(r.failure.find("Cannot read folder /r/level0"), std::string::npos) << r.failure;
        EXPECT_NE(r.failure.find(std::strerror(EMFILE)), std::string::npos) << r.failure;
    }
}
