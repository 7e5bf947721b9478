#include "Scanner.h"

#include "catalog/DateTime.h"
#include "drives/ArchiveLister.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

namespace ocat {

namespace {

// Large enough that most folders are listed by one getdents64 call.
constexpr std::size_t kListBufferBytes = 32 * 1024;

constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_MNT_ID;
// Never trigger an automount or a remote attribute refresh just to list a folder.
constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

// Which mount an entry lives on. The mount id tells bind mounts and btrfs
// subvolumes apart correctly; the device number is the fallback on kernels
// without it.
struct MountKey {
    bool hasMountId = false;
    std::uint64_t mountId = 0;
    std::uint32_t devMajor = 0, devMinor = 0;

    static MountKey of(const struct statx& st)
    {
        MountKey k;
        k.hasMountId = (st.stx_mask & STATX_MNT_ID) != 0;
        k.mountId = k.hasMountId ? st.stx_mnt_id : 0;
        k.devMajor = st.stx_dev_major;
        k.devMinor = st.stx_dev_minor;
        return k;
    }
    bool sameMount(const struct statx& st) const
    {
        if (hasMountId && (st.stx_mask & STATX_MNT_ID) != 0)
            return st.stx_mnt_id == mountId;
        return st.stx_dev_major == devMajor && st.stx_dev_minor == devMinor;
    }
};

// One open folder of the walk. Levels are kept and reused from folder to
// folder, so their buffers are allocated once per depth, not once per folder.
struct Level {
    int fd = -1;
    std::uint32_t folder = 0;
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kListBufferBytes);
    long length = 0;
    long pos = 0;
    // The rest of the listing, read ahead so the descriptor could be closed
    // (the process ran out of descriptors); entries are taken from here then.
    std::vector<char> held;
    bool holding = false;
    // Identity of a held folder, to check that ".." reopens the same one.
    dev_t heldDevice = 0;
    ino_t heldInode = 0;
    char* entries() { return holding ? held.data() : buffer.get(); }
    std::size_t parentPathLength = 0;
    // The folder's files in listing order; added to the catalogue in one run
    // when the listing ends, since sub-folders add theirs in between.
    std::vector<CatalogFileRecord> files;
};

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// Opens a sub-folder, failing with EXDEV when it is a mount point: the open
// itself checks the mount, so folders the listing already names need no stat.
int openWithinMount(int parentFd, const char* name)
{
    struct open_how how {};
    how.flags = kFolderOpenFlags;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, parentFd, name, &how, sizeof how));
}

bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// Reads the rest of a level's listing into memory and closes its descriptor.
// False when the listing could not be read to its end (what was read is kept).
bool holdListing(Level& level)
{
    if (level.holding) { // reopened only to inspect entries already in memory
        ::close(level.fd);
        level.fd = -1;
        return true;
    }
    std::vector<char> held(level.buffer.get() + level.pos, level.buffer.get() + level.length);
    bool complete = true;
    for (;;) {
        std::size_t at = held.size();
        held.resize(at + kListBufferBytes);
        long n = ::getdents64(level.fd, held.data() + at, kListBufferBytes);
        if (n <= 0) {
            held.resize(at);
            complete = n == 0;
            break;
        }
        held.resize(at + static_cast<std::size_t>(n));
    }
    struct stat st {};
    if (::fstat(level.fd, &st) == 0) {
        level.heldDevice = st.st_dev;
        level.heldInode = st.st_ino;
    }
    ::close(level.fd);
    level.fd = -1;
    level.held = std::move(held);
    level.holding = true;
    level.pos = 0;
    level.length = static_cast<long>(level.held.size());
    return complete;
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

int Scanner::openFolder(int parentFd, const char* name)
{
    if (m_mountCheckingOpen)
        return openWithinMount(parentFd, name);
    return ::openat(parentFd, name, kFolderOpenFlags);
}

ScanResult Scanner::scan(const std::string& path, std::string_view rootText, Catalog& catalog,
                         ScanObserver* observer)
{
    ScanResult result;
    std::uint32_t root = catalog.addFolder(kNoFolder, rootText);
    result.folders = 1;

    // The root itself may be reached through a symbolic link: the user named it.
    int rootFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (rootFd < 0)
        return result;
    struct statx rootStat {};
    if (::statx(rootFd, "", AT_EMPTY_PATH, kStatMask, &rootStat) != 0) {
        ::close(rootFd);
        return result;
    }
    result.rootOpened = true;
    const MountKey rootMount = MountKey::of(rootStat);
    // Kernels before 5.6 have no openat2; every folder is then stat'ed to
    // find mount points.
    {
        int probe = openWithinMount(rootFd, ".");
        m_mountCheckingOpen = m_openat2Allowed && (probe >= 0 || errno != ENOSYS);
        if (probe >= 0)
            ::close(probe);
    }

    const char separator = folderSeparator(rootText);
    // The path of the folder being listed; grown and cut back per folder, and
    // extended by an entry's name only when the status line shows it.
    std::string folderPath(rootText);
    std::string statusPath;

    std::vector<Level> levels;
    levels.reserve(16);
    levels.emplace_back();
    levels[0].fd = rootFd;
    levels[0].folder = root;
    std::size_t depth = 0;
    bool stopping = false;
    // Closes what is still open if the catalogue throws (out of memory, too
    // many records), so no descriptor outlives the scan.
    struct CloseOnUnwind {
        std::vector<Level>& levels;
        ~CloseOnUnwind()
        {
            for (Level& level : levels)
                if (level.fd >= 0)
                    ::close(level.fd);
        }
    } closeOnUnwind{levels};

    auto closeLevel = [&](Level& level) {
        catalog.appendFiles(level.folder, level.files);
        level.files.clear();
        if (level.fd >= 0)
            ::close(level.fd);
        level.fd = -1;
        level.holding = false;
        level.held = {};
        folderPath.resize(level.parentPathLength);
    };

    // Frees a descriptor by holding the listing of the shallowest level
    // above `below` that still has one; false when none has.
    auto freeDescriptor = [&](std::size_t below) {
        std::size_t d = 0;
        while (d < below && levels[d].fd < 0)
            ++d;
        if (d == below)
            return false;
        if (!holdListing(levels[d]))
            ++result.unreadableFolders;
        return true;
    };
    // Opens a sub-folder of the current level, freeing descriptors above
    // when they have run out.
    auto openChild = [&](const char* name) {
        for (;;) {
            int fd = openFolder(levels[depth].fd, name);
            if (fd >= 0 || !outOfDescriptors(errno) || !freeDescriptor(depth))
                return fd;
        }
    };
    // A held level gets a descriptor again when the walk comes back to it
    // (its remaining entries are still to be inspected), through ".." of the
    // child that is ending. 0 on success, else the errno.
    auto reopenHeld = [&](std::size_t d) -> int {
        for (;;) {
            int fd = ::openat(levels[d + 1].fd, "..", kFolderOpenFlags);
            if (fd < 0) {
                int error = errno;
                if (outOfDescriptors(error) && freeDescriptor(d))
                    continue;
                return error;
            }
            struct stat st {};
            if (::fstat(fd, &st) != 0 || st.st_dev != levels[d].heldDevice ||
                st.st_ino != levels[d].heldInode) {
                ::close(fd); // the folder was moved meanwhile
                return ENOENT;
            }
            levels[d].fd = fd;
            return 0;
        }
    };

    for (;;) {
        Level& level = levels[depth];
        if (level.pos >= level.length) {
            long n = 0;
            if (!stopping && !level.holding) {
                n = ::getdents64(level.fd, level.buffer.get(), kListBufferBytes);
                if (n < 0)
                    ++result.unreadableFolders; // keep what was read
            }
            if (n <= 0) {
                // End of the listing (or an error reading it: keep what was read).
                if (depth > 0 && levels[depth - 1].fd < 0 && !stopping) {
                    if (int error = reopenHeld(depth - 1)) {
                        Level& parent = levels[depth - 1];
                        if (outOfDescriptors(error)) {
                            result.failure = "Cannot read folder " +
                                             folderPath.substr(0, level.parentPathLength) + ": " +
                                             std::strerror(error);
                            stopping = true;
                        } else if (parent.pos < parent.length) {
                            ++result.unreadableFolders; // its other entries are out of reach
                        }
                        parent.pos = parent.length;
                    }
                }
                closeLevel(level);
                if (depth == 0)
                    break;
                --depth;
                continue;
            }
            level.length = n;
            level.pos = 0;
        }
        auto* entry = reinterpret_cast<struct dirent64*>(level.entries() + level.pos);
        level.pos += entry->d_reclen;
        const char* name = entry->d_name;
        if (isDotOrDotDot(name))
            continue;

        if (stopping) {
            level.pos = level.length;
            continue;
        }
        if (observer) {
            if (observer->stopRequested()) {
                // This level ends here; each level above ends at its next entry.
                stopping = true;
                result.stopped = true;
                level.pos = level.length;
                continue;
            }
            if (++m_entryCounter >= 10) {
                m_entryCounter = 0;
                statusPath = folderPath;
                appendPathComponent(statusPath, name, separator);
                observer->status(statusPath);
            }
            observer->entry();
        } else if (++m_entryCounter >= 10) {
            m_entryCounter = 0;
        }

        struct statx st {};
        bool isFolder;
        bool statted = false;
        if (entry->d_type == DT_DIR && m_mountCheckingOpen) {
            // A folder by the listing's word; opening it checks the mount.
            isFolder = true;
        } else if (::statx(level.fd, name, kStatFlags, kStatMask, &st) == 0) {
            isFolder = S_ISDIR(st.stx_mode);
            statted = true;
        } else {
            if (errno == ENOENT)
                continue; // removed while the walk ran
            // Listed but not inspectable (a folder without search permission):
            // keep the name, with what the listing itself tells.
            isFolder = entry->d_type == DT_DIR;
            st = {};
        }

        if (!isFolder && m_archives && statted && S_ISREG(st.stx_mode) &&
            ArchiveLister::looksLikeArchive(name)) {
            auto listed = m_archives->listAt(level.fd, name, level.folder, catalog, result, observer);
            if (listed == ArchiveLister::Outcome::Listed)
                continue;
            // Stopped: the next entry sees the request. Unlisted: a plain file.
        }
        if (!isFolder) {
            double size = static_cast<double>(st.stx_size);
            double modified = (st.stx_mask & STATX_MTIME)
                                  ? dateTimeFromUnix(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec)
                                  : 0.0;
            level.files.push_back(catalog.makeRecord(size, modified, name));
            ++result.files;
            result.bytes += st.stx_size;
            continue;
        }
        if (name[0] == '.')
            continue; // dot-folders are left out with everything in them

        std::uint32_t child = catalog.addFolder(level.folder, name);
        ++result.folders;
        if (statted && !rootMount.sameMount(st))
            continue; // another file system mounted here: an empty folder
        if (!statted && !m_mountCheckingOpen) {
            ++result.unreadableFolders; // cannot be inspected: an empty folder
            continue;
        }
        int fd = openChild(name);
        if (fd < 0) {
            if (outOfDescriptors(errno)) {
                result.failure = "Cannot read folder " + folderPath + separator + name + ": " +
                                 std::strerror(errno);
                stopping = true;
                level.pos = level.length;
                continue;
            }
            // A mount point (EXDEV) is an empty folder by design, one removed
            // meanwhile is simply gone; anything else could not be read. The
            // walk goes on either way.
            if (errno != EXDEV && errno != ENOENT)
                ++result.unreadableFolders;
            continue;
        }

        std::size_t pathLength = folderPath.size();
        appendPathComponent(folderPath, name, separator);
        ++depth;
        if (depth == levels.size())
            levels.emplace_back(); // may move the levels; `level` is not used below
        Level& next = levels[depth];
        next.fd = fd;
        next.folder = child;
        next.length = 0;
        next.pos = 0;
        next.parentPathLength = pathLength;
    }
    return result;
}

} // namespace ocat
