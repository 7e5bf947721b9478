/*
 * Tests AtomicFile with GoogleTest on a POSIX system; each save is open, then one or more writes,
 * then commit, with any failure read back as error text. The checks cover several promises. A
 * failed or killed save leaves the old content and no extra folder entry. Symbolic links are
 * followed to the file they name. Mode, owner and group carry over when a file is replaced. Pipes
 * and devices are written through rather than replaced. Stale temporaries are cleared. File size
 * limits and identity changes are made in forked children through inChild, so they never reach the
 * test process.
 */
#include "catalog/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ocat;

namespace {
// Lists a folder's entry names, so a test can prove that no temporary or other stray file remains.
std::set<std::string> entriesOf(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Saves through AtomicFile; the error text, "" on success.
std::string save(const std::string& path, std::string_view bytes)
{
    AtomicFile file(path);
    if (!file.open())
        return file.error();
    file.write(bytes);
    // The write's own outcome is not looked at: failures are expected to show up in commit's
    // result and error text.
    return file.commit() ? std::string() : file.error();
}

struct stat statOf(const std::string& path)
{
    // Zero-filled, so a failed stat leaves mode, owner and inode all 0.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

mode_t currentUmask()
{
    // umask can only be read by setting it, so it is set to 0 and put straight back.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Runs body in a child process and returns its exit status (-signal when killed).
int inChild(const std::function<int()>& body)
{
    pid_t pid = ::fork();
    // _exit ends the child without running the test framework's exit handlers; body's return value
    // becomes the exit code, so it must lie between 0 and 255.
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // For example, a child killed by SIGXFSZ gives -SIGXFSZ, while a normal return of 1 gives 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
} // namespace

TEST(AtomicFile, AWriteThatFailsKeepsTheTargetAndLeavesNoTemporary)
{
    test::TempDir dir;
    std::string target = dir.write("keep.cdc", "the old catalogue");
    const std::string big(3 << 20, 'x'); // past the 1 MiB write buffer
    // The file size limit makes the write fail after 100,000 bytes: with
    // SIGXFSZ ignored the save sees EFBIG, with it the process is killed
    // in the middle of the save.
    for (bool killed : {false, true}) {
        // Each round runs in its own child, so the file size limit and the signal setting end with
        // it.
        int status = inChild([&] {
            if (!killed)
                std::signal(SIGXFSZ, SIG_IGN);
            // The limit caps the size in bytes of any file the child writes, the temporary
            // included.
            rlimit limit{100000, 100000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::string error = save(target, big);
            // Exit 0 only when the error starts with the target's path, whatever the system's
            // reason text is.
            return error.starts_with("Cannot write file " + target + ": ") ? 0 : 1;
        });
        // With the signal ignored, the child returns 0; with the default action, SIGXFSZ kills it
        // and the status is -SIGXFSZ.
        EXPECT_EQ(status, killed ? -SIGXFSZ : 0);
        EXPECT_EQ(test::readFile(target), "the old catalogue");
        // Even after a kill in the middle of the save, only keep.cdc is in the folder.
        EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"keep.cdc"}) << killed;
    }
}

TEST(AtomicFile, SymbolicLinksLeadToTheFileThatIsSaved)
{
    test::TempDir dir;
    std::string real = dir.write("data/real.cdc", "old");
    // Relative link targets resolve from the link's own folder, giving the chain chain.cdc to
    // link.cdc to data/real.cdc.
    ASSERT_EQ(::symlink("data/real.cdc", dir.file("link.cdc").c_str()), 0);
    ASSERT_EQ(::symlink("link.cdc", dir.file("chain.cdc").c_str()), 0);
    ASSERT_EQ(save(dir.file("chain.cdc"), "new"), "");
    EXPECT_EQ(test::readFile(real), "new");
    struct stat st {};
    // lstat rather than stat, so the check sees that the link itself is still in place.
    ASSERT_EQ(::lstat(dir.file("link.cdc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A dangling link: the file it names is created, the link stays.
    ASSERT_EQ(::symlink("data/later.cdc", dir.file("dangling.cdc").c_str()), 0);
    ASSERT_EQ(save(dir.file("dangling.cdc"), "made"), "");
    EXPECT_EQ(test::readFile(dir.file("data/later.cdc")), "made");
    ASSERT_EQ(::lstat(dir.file("dangling.cdc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // ... unless its folder does not exist.
    ASSERT_EQ(::symlink("nowhere/x.cdc", dir.file("lost.cdc").c_str()), 0);
    // The error names the path as given, which is the link, not the file it leads to.
    EXPECT_EQ(save(dir.file("lost.cdc"), "x"), "Cannot create file " + dir.file("lost.cdc"));

    // Only the two saved files are in data, so nothing temporary stays beside the resolved target.
    EXPECT_EQ(entriesOf(dir.file("data")), (std::set<std::string>{"real.cdc", "later.cdc"}));
}

TEST(AtomicFile, PermissionsOwnerAndGroupOfNewAndReplacedFiles)
{
    test::TempDir dir;
    std::string fresh = dir.file("new.cdc");
    ASSERT_EQ(save(fresh, "a"), "");
    // A new file gets 0666 less the umask, for example 0644 under a umask of 022.
    EXPECT_EQ(statOf(fresh).st_mode & 07777, 0666u & ~currentUmask());

    std::string kept = dir.write("kept.cdc", "old");
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    // Only root may change the owner; otherwise the file keeps the test user's owner and group.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(kept.c_str(), 1234, 5678), 0);
    }
    struct stat before = statOf(kept);
    ASSERT_EQ(save(kept, "new"), "");
    struct stat after = statOf(kept);
    EXPECT_NE(after.st_ino, before.st_ino); // replaced, not rewritten in place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

TEST(AtomicFile, AFileTheUserMayNotWriteIsNotReplaced)
{
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0); // the folder itself would allow it
    std::string locked = dir.write("locked.cdc", "theirs");
    // A read-only file in a writable folder: a rename over it would succeed, so the save has to
    // refuse on the file's own permission.
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    int status = inChild([&] {
        // Root may write anything: become somebody else first.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 2;
        std::string error = save(locked, "mine");
        // Exit 0 only for the exact EACCES message; 2 means the child could not stop being root,
        // and 1 means a wrong message.
        return error == "Cannot write file " + locked + ": " + std::strerror(EACCES) ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::readFile(locked), "theirs");
    // The refused save leaves no temporary behind.
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"locked.cdc"});
}

TEST(AtomicFile, DevicesPipesAndFoldersAreNeverReplaced)
{
    test::TempDir dir;
    // A FIFO is written through to whoever reads it.
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening the reading end first with O_NONBLOCK returns at once, and gives the save's open for
    // writing a reader, so that open does not block.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(save(fifo, "through the pipe"), "");
    char buf[64] = {};
    // 16 is the length of "through the pipe".
    EXPECT_EQ(::read(reader, buf, sizeof buf), 16);
    EXPECT_STREQ(buf, "through the pipe");
    ::close(reader);
    // It is still a FIFO, not a regular file renamed over it.
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));

    // /proc/self/fd links to a pipe: the same.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // save runs in this process, so /proc/self resolves here and the link leads to this process's
    // pipe write end.
    ASSERT_EQ(save("/proc/self/fd/" + std::to_string(pipeFds[1]), "via proc"), "");
    std::memset(buf, 0, sizeof buf);
    // 8 is the length of "via proc".
    EXPECT_EQ(::read(pipeFds[0], buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "via proc");
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    // A character device (a private /dev/null when root may make one).
    std::string null = "/dev/null";
    // Making a device node needs root; otherwise the system /dev/null is written to.
    if (::geteuid() == 0) {
        null = dir.file("null");
        ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    }
    ASSERT_EQ(save(null, "gone"), "");
    EXPECT_TRUE(S_ISCHR(statOf(null).st_mode));

    // A folder cannot be opened for writing, so the save fails with EISDIR and the folder is left
    // as it was.
    EXPECT_EQ(save(dir.path(), "x"),
              "Cannot write file " + dir.path() + ": " + std::strerror(EISDIR));
    EXPECT_TRUE(S_ISDIR(statOf(dir.path()).st_mode));
}

TEST(AtomicFile, NamesUpToTheFileSystemLimitSave)
{
    test::TempDir dir;
    // A temporary in the ".name.tmp-" plus six-character form used in the next test is 12 bytes
    // longer than its target's name. So 243 gives 255, while 244 and 255 give 256 and 267, past
    // the usual 255-byte name limit, and the saves must still succeed.
    for (std::size_t length : {243u, 244u, 250u, 255u}) {
        std::string name(length, 'n');
        std::string path = dir.file(name);
        ASSERT_EQ(save(path, "first"), "") << length;
        ASSERT_EQ(save(path, "second"), "") << length; // over an existing file
        EXPECT_EQ(test::readFile(path), "second");
        EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{name});
        // Removed each round, so the entry check sees only the current name.
        std::filesystem::remove(path);
    }
}

TEST(AtomicFile, ASuccessfulSaveRemovesStaleTemporariesOfItsTarget)
{
    test::TempDir dir;
    std::string target = dir.write("disc.cdc", "old");
    // These two use the target's ".disc.cdc.tmp-" prefix with a six-character suffix, and the
    // expected listing requires them to be removed.
    dir.write(".disc.cdc.tmp-Ab12Cd", "left by a killed save");
    dir.write(".disc.cdc.tmp-zz99zz", "another");
    // Another target's temporary is left alone.
    dir.write(".other.cdc.tmp-Ab12Cd", "another target's");
    // Same prefix but, as the expected listing shows, not taken for a temporary, so it stays.
    dir.write(".disc.cdc.tmp-notours", "not a temporary name");
    // One being written right now by another save holds its lock.
    std::string busy = dir.write(".disc.cdc.tmp-Busy01", "in progress");
    int busyFd = ::open(busy.c_str(), O_RDONLY);
    // An exclusive flock held until after the save marks this file as in use; the save must skip
    // it rather than delete it.
    ASSERT_EQ(::flock(busyFd, LOCK_EX), 0);

    ASSERT_EQ(save(target, "new"), "");
    ::close(busyFd);
    EXPECT_EQ(entriesOf(dir.path()),
              (std::set<std::string>{"disc.cdc", ".other.cdc.tmp-Ab12Cd", ".disc.cdc.tmp-notours",
                                     ".disc.cdc.tmp-Busy01"}));
    // A failed save removes nothing.
    dir.write(".disc.cdc.tmp-Stale1", "stale");
    // A writable folder with a read-only target, as in the locked-file test, so the child's save
    // is refused with EACCES.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    int status = inChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 2;
        return save(target, "refused") ==
                       "Cannot write file " + target + ": " + std::strerror(EACCES)
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
    // The stale temporary written before the refused save is still there.
    EXPECT_TRUE(entriesOf(dir.path()).count(".disc.cdc.tmp-Stale1"));
}

// Small and large pieces, several at once and copied from another file, mixed
// with ordinary writes, land in order, byte for byte.
TEST(AtomicFile, PiecesAndCopiesFromAFileLandInOrder)
{
    test::TempDir dir;
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 4099);
    const std::string source = dir.write("source", big);
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    AtomicFile file(dir.file("out"));
    ASSERT_TRUE(file.open());
    file.write("head");
    // Empty views must add nothing, and the 1,500,000-byte piece is larger than the 1 MiB write
    // buffer named above.
    const std::string_view pieces[] = {"", "a", std::string_view(big).substr(0, 1500000), "",
                                       "bc"};
    file.write(std::span(pieces));
    // fd has not been read before, and the final comparison expects the source's first
    // big.size()-5 bytes here.
    file.writeFrom(fd, big.size() - 5);
    file.write("tail");
    ASSERT_TRUE(file.commit()) << file.error();

    // A source shorter than asked for fails the save; nothing is written.
    AtomicFile cut(dir.file("cut"));
    ASSERT_TRUE(cut.open());
    // Asks for one byte more than the source holds, so the copy comes up short.
    cut.writeFrom(fd, big.size() + 1);
    EXPECT_FALSE(cut.commit());
    EXPECT_FALSE(std::filesystem::exists(dir.file("cut")));
    ::close(fd);
    // The expected output is the writes in call order: head, the three non-empty pieces, the
    // copied bytes, then tail.
    EXPECT_TRUE(test::readFile(dir.file("out")) ==
                "head" + ("a" + big.substr(0, 1500000) + "bc") + big.substr(0, big.size() - 5) +
                    "tail");
}
