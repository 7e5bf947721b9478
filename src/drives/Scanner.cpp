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
        ::close(level.fd);
        level.fd = -1;
        folderPath.resize(level.parentPathLength);
    };

    for (;;) {
        Level& level = levels[depth];
        if (level.pos >= level.length) {
            long n = stopping ? 0 : ::getdents64(level.fd, level.buffer.get(), kListBufferBytes);
            if (n <= 0) {
                // End of the listing (or an error reading it: keep what was read).
                closeLevel(level);
                if (depth == 0)
                    break;
                --depth;
                continue;
            }
            level.length = n;
            level.pos = 0;
        }
        auto* entry = reinterpret_cast<struct dirent64*>(level.buffer.get() + level.pos);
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
        if (statted ? !rootMount.sameMount(st) : !m_mountCheckingOpen)
            continue; // another file system mounted here, or not inspectable: an empty folder
        int fd = openFolder(level.fd, name);
        if (fd < 0)
            continue; // unreadable or a mount point (EXDEV): an empty folder, the walk goes on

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
