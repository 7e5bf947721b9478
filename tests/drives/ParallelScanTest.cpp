// The scan on several threads against the scan on one: same catalogue, same
// counts, same observer calls, and a stop that ends it at once.

#include "catalog/CatalogFile.h"
#include "drives/Scanner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ocat;

namespace {

void makeFile(const std::string& path, off_t size = 0, std::time_t modified = 0)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    if (size > 0) {
        ASSERT_EQ(::ftruncate(fd, size), 0); // sparse: no blocks written
    }
    if (modified != 0) {
        struct timespec times[2] = {{modified, 125000000}, {modified, 125000000}};
        ASSERT_EQ(::futimens(fd, times), 0);
    }
    ::close(fd);
}

void makeFolder(const std::string& path) { std::filesystem::create_directories(path); }

// Everything the catalogue holds, layout included: folder numbers, parents,
// file ranges, then the bytes a save writes.
std::string fingerprint(const Catalog& c)
{
    std::string out;
    for (std::uint32_t i = 0; i < c.folders().size(); ++i) {
        const CatalogFolderNode& f = c.folder(i);
        out += std::to_string(i) + " " + std::to_string(f.parent) + " " +
               std::to_string(f.firstFile) + "+" + std::to_string(f.fileCount) + " " +
               std::string(f.name()) + "\n";
    }
    return out + serializeCatalog(c);
}

std::string describe(const ScanResult& r)
{
    return "opened " + std::to_string(r.rootOpened) + " stopped " + std::to_string(r.stopped) +
           " folders " + std::to_string(r.folders) + " files " + std::to_string(r.files) +
           " bytes " + std::to_string(r.bytes) + " unreadable " +
           std::to_string(r.unreadableFolders) + " failure '" + r.failure + "'";
}

// Records every call, and from which thread.
struct TracingObserver : ScanObserver {
    std::vector<std::string> statusLines;
    int entries = 0;
    int stopAfter = -1;
    int entriesAfterStop = 0;
    mutable bool stopAnswered = false;
    std::thread::id caller = std::this_thread::get_id();
    mutable std::atomic<int> foreignCalls{0};

    bool stopRequested() const override
    {
        check();
        if (stopAfter >= 0 && entries >= stopAfter)
            stopAnswered = true;
        return stopAnswered;
    }
    void status(std::string_view path) override
    {
        check();
        statusLines.emplace_back(path);
    }
    void entry() override
    {
        check();
        ++entries;
        if (stopAnswered)
            ++entriesAfterStop;
    }
    void check() const
    {
        if (std::this_thread::get_id() != caller)
            ++foreignCalls;
    }
};

// Denies the folders of one name at any depth, as a folder without read
// permission does; thread-safe, since helpers open folders too.
class DenyingScanner : public Scanner {
public:
    explicit DenyingScanner(std::string name) : m_name(std::move(name)) {}

protected:
    int openFolder(int parentFd, const char* path) override
    {
        std::string_view p(path);
        std::size_t slash = p.rfind('/');
        if (p.substr(slash == std::string_view::npos ? 0 : slash + 1) == m_name) {
            errno = EACCES;
            return -1;
        }
        return Scanner::openFolder(parentFd, path);
    }

private:
    std::string m_name;
};

struct Scanned {
    std::string catalogue;
    std::string result;
    std::vector<std::string> statusLines;
    int entries = 0;
    int entriesAfterStop = 0;
};

Scanned scanWith(unsigned threads, const std::string& path, int stopAfter = -1,
                 const std::string& denied = "locked")
{
    DenyingScanner scanner(denied);
    scanner.setThreads(threads);
    TracingObserver observer;
    observer.stopAfter = stopAfter;
    Catalog c;
    ScanResult r = scanner.scan(path, "/media/disc", c, &observer);
    EXPECT_EQ(observer.foreignCalls.load(), 0) << "observer called off the scanning thread";
    return {fingerprint(c), describe(r), observer.statusLines, observer.entries,
            observer.entriesAfterStop};
}

void expectSame(const Scanned& one, const Scanned& many, const std::string& what)
{
    EXPECT_EQ(one.result, many.result) << what;
    EXPECT_TRUE(one.catalogue == many.catalogue) << what << ": catalogues differ";
    EXPECT_EQ(one.entries, many.entries) << what;
    EXPECT_EQ(one.statusLines, many.statusLines) << what;
}


// Deep: a chain of folders with files and a side folder at every level.
void buildDeep(const std::string& root)
{
    std::string path = root;
    for (int level = 0; level < 40; ++level) {
        path += "/level" + std::to_string(level);
        for (int i = 0; i < 3; ++i)
            makeFile(path + "/f" + std::to_string(i), level * 10 + i, 1700000000 + level);
        makeFile(path + "/side/s.txt", 7);
        if (level % 9 == 4)
            makeFile(path + "/.cache/hidden/x", 1);
    }
}

// Wide: one folder of thousands of files and hundreds of sub-folders,
// some empty, some with a few files.
void buildWide(const std::string& root)
{
    for (int i = 0; i < 2500; ++i)
        makeFile(root + "/wide/file" + std::to_string(i), i, 1600000000 + i * 37);
    for (int i = 0; i < 200; ++i) {
        std::string sub = root + "/wide/sub" + std::to_string(i);
        makeFolder(sub);
        for (int j = 0; j < i % 4; ++j)
            makeFile(sub + "/g" + std::to_string(j), j);
    }
}

// Bushy: folders of folders, three levels of six, files at every level;
// the listings of folders the walk is done with are used again for later ones.
void buildBushy(const std::string& root, int level = 0)
{
    for (int i = 0; i < 4; ++i)
        makeFile(root + "/f" + std::to_string(i), level * 100 + i, 1650000000 + i);
    if (level == 3)
        return;
    for (int i = 0; i < 6; ++i)
        buildBushy(root + "/d" + std::to_string(level) + std::to_string(i), level + 1);
}

// Everything the walk treats in its own way.
void buildSpecial(const std::string& root)
{
    makeFile(root + "/.profile", 3);
    makeFile(root + "/.git/config", 1);
    makeFile(root + "/docs/.hidden", 2);
    makeFile(root + "/docs/.svn/entries", 2);
    makeFile(root + "/docs/big.iso", 5000000000LL);
    makeFile(root + "/locked/secret.txt", 9);
    makeFile(root + "/docs/locked/inner/deeper.txt", 9);
    makeFolder(root + "/empty");
    makeFile(root + "/links/target.txt", 4);
    ASSERT_EQ(::symlink(".", (root + "/links/loop").c_str()), 0);
    ASSERT_EQ(::symlink("..", (root + "/links/up").c_str()), 0);
    ASSERT_EQ(::symlink("target.txt", (root + "/links/file").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent/x", (root + "/links/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("../docs", (root + "/links/folder").c_str()), 0);
}

} // namespace

TEST(ParallelScan, GivesWhatOneThreadGivesOnEveryShapeOfTree)
{
    test::TempDir dir;
    buildDeep(dir.file("deep"));
    buildWide(dir.file("wide"));
    buildSpecial(dir.file("special"));
    buildBushy(dir.file("bushy"));
    // All of them side by side under one root, and an empty root.
    buildDeep(dir.file("all/a"));
    buildWide(dir.file("all/b"));
    buildSpecial(dir.file("all/c"));
    makeFolder(dir.file("nothing"));

    for (const char* shape : {"deep", "wide", "special", "bushy", "all", "nothing"}) {
        const std::string root = dir.file(shape);
        const Scanned one = scanWith(1, root);
        EXPECT_EQ(one.entriesAfterStop, 0);
        for (unsigned threads : {2u, 3u, 8u})
            expectSame(one, scanWith(threads, root),
                       std::string(shape) + " on " + std::to_string(threads) + " threads");
    }
    // The special tree holds two unreadable folders.
    EXPECT_NE(scanWith(4, dir.file("special")).result.find("unreadable 2 "), std::string::npos);
}

TEST(ParallelScan, ReadsPathsLongerThanPathMax)
{
    test::TempDir dir;
    const std::string longName(200, 'n');
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const int depth = 30; // 30 * 201 bytes: past PATH_MAX, so opened in steps
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, longName.c_str(), 0755), 0);
        ASSERT_EQ(::mkdirat(fd, ("side" + std::to_string(i)).c_str(), 0755), 0);
        int file = ::openat(fd, ("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
        int next = ::openat(fd, longName.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    ::close(fd);

    const Scanned one = scanWith(1, dir.path());
    EXPECT_NE(one.result.find("folders " + std::to_string(2 * depth + 1) + " "), std::string::npos)
        << one.result;
    EXPECT_NE(one.result.find("unreadable 0 "), std::string::npos) << one.result;
    expectSame(one, scanWith(3, dir.path()), "long paths");

    int base = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    test::removeTreeAt(base, longName.c_str());
    ::close(base);
}

TEST(ParallelScan, MountPointInsideIsAnEmptyFolder)
{
    test::TempDir dir;
    makeFile(dir.file("plain/kept.txt"), 1);
    makeFolder(dir.file("plain/mnt"));
    if (::mount("ocat-test", dir.file("plain/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    makeFile(dir.file("plain/mnt/other-fs.txt"), 1);
    makeFile(dir.file("plain/mnt/inner/deeper.txt"), 1);
    const Scanned one = scanWith(1, dir.path());
    expectSame(one, scanWith(4, dir.path()), "mount point");
    EXPECT_NE(one.result.find("files 1 "), std::string::npos) << one.result;
    EXPECT_NE(one.result.find("unreadable 0 "), std::string::npos) << one.result;
    ::umount(dir.file("plain/mnt").c_str());
}

TEST(ParallelScan, StopLeavesTheTreeOneThreadLeavesAtTheSameEntry)
{
    test::TempDir dir;
    buildDeep(dir.file("a"));
    buildWide(dir.file("b"));
    buildSpecial(dir.file("c"));
    for (int stopAfter : {0, 1, 9, 57, 300, 1500, 2900}) {
        const Scanned one = scanWith(1, dir.path(), stopAfter);
        ASSERT_NE(one.result.find("stopped 1"), std::string::npos) << stopAfter;
        for (unsigned threads : {2u, 5u}) {
            const Scanned many = scanWith(threads, dir.path(), stopAfter);
            expectSame(one, many,
                       "stop after " + std::to_string(stopAfter) + " on " +
                           std::to_string(threads) + " threads");
            EXPECT_EQ(many.entriesAfterStop, 0);
        }
    }
}

namespace {
// Holds every folder a helper thread opens until the scan has been asked to
// stop, and counts the opens helpers begin after that.
class HoldingScanner : public Scanner {
public:
    std::atomic<int> helperOpens{0};
    std::atomic<int> opensAfterStop{0};

    // Waits until every helper is held at a folder (or a generous while),
    // then lets them go on.
    void stopWhenAllHeld(int helpers)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_held >= helpers; });
        m_stopAsked = true;
        m_changed.notify_all();
    }

protected:
    int openFolder(int parentFd, const char* path) override
    {
        if (std::this_thread::get_id() != m_caller) {
            ++helperOpens;
            std::unique_lock lock(m_mutex);
            if (m_stopAsked) {
                // Slowed down, so that the few instants between the stop and
                // the walk ending its helpers leave room for no more than a
                // handful of these.
                ++opensAfterStop;
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            } else {
                ++m_held;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_stopAsked; });
            }
        }
        return Scanner::openFolder(parentFd, path);
    }

private:
    const std::thread::id m_caller = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_stopAsked = false;
};

// Asks to stop at the first entry, once the helpers are all busy.
struct StopAtOnce : ScanObserver {
    HoldingScanner& scanner;
    int helpers;
    int entries = 0;
    StopAtOnce(HoldingScanner& s, int h) : scanner(s), helpers(h) {}
    bool stopRequested() const override
    {
        scanner.stopWhenAllHeld(helpers);
        return true;
    }
    void entry() override { ++entries; }
};

int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

int threadsOfProcess()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}
} // namespace

TEST(ParallelScan, StopEndsTheHelpersAtOnce)
{
    // Hundreds of folders left to read when the stop comes, with every
    // helper in the middle of one.
    test::TempDir dir;
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 3; ++j)
            makeFile(dir.file("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f"), 1);
    const int descriptors = openDescriptors();
    const int threads = threadsOfProcess();

    HoldingScanner scanner;
    scanner.setThreads(4);
    StopAtOnce observer(scanner, 3);
    Catalog c;
    ScanResult r = scanner.scan(dir.path(), "/r", c, &observer);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(observer.entries, 0);
    EXPECT_EQ(c.folders().size(), 1u);
    EXPECT_GE(scanner.helperOpens.load(), 3);
    // The helpers end the folders they were opening and take hardly any
    // other, out of the 400 waiting.
    EXPECT_LE(scanner.opensAfterStop.load(), 30);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(threadsOfProcess(), threads);
}
