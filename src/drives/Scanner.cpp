#include "Scanner.h"

#include "catalog/DateTime.h"
#include "catalog/Processors.h"
#include "drives/ArchiveLister.h"
#include "drives/DriveList.h"
#include "drives/FolderReaders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace ocat {

namespace {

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
    // The parallel form opens folders by their path from the root, which
    // needs openat2.
    if (m_mountCheckingOpen) {
        unsigned threads = m_threads;
        if (threads == 0)
            threads = suitsParallelScan(LinuxSystemView(), path)
                          ? std::min(kMostAutomaticThreads, usableProcessors())
                          : 1;
        if (threads > 1)
            return scanInParallel(rootFd, rootMount, root, rootText, catalog, observer, threads,
                                  result);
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
        if (!reportEntry(observer, folderPath, name, separator, statusPath)) {
            // This level ends here; each level above ends at its next entry.
            stopping = true;
            result.stopped = true;
            level.pos = level.length;
            continue;
        }

        const InspectedEntry inspected =
            inspectEntry(level.fd, name, entry->d_type, m_mountCheckingOpen);
        if (inspected.type == EntryType::Gone)
            continue; // removed while the walk ran
        const bool isFolder = inspected.type == EntryType::Folder;
        const bool statted = inspected.statted;
        const struct statx& st = inspected.st;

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

// Tells the observer of the next entry (and every tenth entry's path);
// false when it asks to stop, before the entry is read.
bool Scanner::reportEntry(ScanObserver* observer, const std::string& folderPath,
                          std::string_view name, char separator, std::string& statusPath)
{
    if (observer && observer->stopRequested())
        return false;
    if (++m_entryCounter >= 10) {
        m_entryCounter = 0;
        if (observer) {
            statusPath = folderPath;
            appendPathComponent(statusPath, name, separator);
            observer->status(statusPath);
        }
    }
    if (observer)
        observer->entry();
    return true;
}

ScanResult Scanner::scanInParallel(int rootFd, const MountKey& rootMount, std::uint32_t root,
                                   std::string_view rootText, Catalog& catalog,
                                   ScanObserver* observer, unsigned threads, ScanResult result)
{
    struct CloseRoot {
        int fd;
        ~CloseRoot() { ::close(fd); }
    } closeRoot{rootFd};
    // Declared after the root descriptor: the helpers stop before it closes.
    FolderReaders readers(
        rootFd, rootMount, [this](int dirFd, const char* path) { return openFolder(dirFd, path); },
        threads - 1);

    // The walk below is the sequential one, step for step, over listings
    // read ahead: the catalogue, the counts and the observer's calls come
    // out the same.
    struct Open {
        FolderListing* listing;
        std::uint32_t folder;
        std::size_t parentPathLength;
        std::size_t next = 0;
        std::vector<CatalogFileRecord> files;
        // The folder opened again to list an archive in it; closed with the level.
        struct Descriptor {
            int fd = -1;
            Descriptor() = default;
            Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
            Descriptor& operator=(Descriptor&&) = delete;
            ~Descriptor()
            {
                if (fd >= 0)
                    ::close(fd);
            }
        } opened;
    };
    const char separator = folderSeparator(rootText);
    std::string folderPath(rootText);
    std::string statusPath;
    std::vector<Open> levels;
    levels.push_back({&readers.root(), root, 0, 0, {}, {}});
    // File lists of closed levels, kept for the next ones: one allocation
    // per depth rather than a few per folder.
    std::vector<std::vector<CatalogFileRecord>> spareLists;
    bool stopping = false;

    while (!levels.empty()) {
        Open& level = levels.back();
        FolderListing& listing = *level.listing;
        if (stopping || level.next == listing.entries.size()) {
            if (!stopping && listing.incomplete)
                ++result.unreadableFolders; // keep what was read
            catalog.appendFiles(level.folder, level.files);
            level.files.clear();
            spareLists.push_back(std::move(level.files));
            folderPath.resize(level.parentPathLength);
            readers.close(listing, !stopping);
            levels.pop_back();
            continue;
        }
        const ListedEntry& entry = listing.entries[level.next++];
        const std::string_view name = listing.name(entry);

        if (!reportEntry(observer, folderPath, name, separator, statusPath)) {
            // This level ends here; each level above ends at its next entry.
            stopping = true;
            result.stopped = true;
            readers.cancel();
            continue;
        }

        switch (entry.kind) {
        case ListedEntry::Kind::Gone:
        case ListedEntry::Kind::DotFolder:
            continue;
        case ListedEntry::Kind::File:
            if (m_archives && entry.regularFile && ArchiveLister::looksLikeArchive(name)) {
                int fd = readers.isRoot(listing) ? readers.rootDescriptor() : level.opened.fd;
                if (fd < 0)
                    fd = level.opened.fd = readers.openAgain(listing);
                if (fd < 0) {
                    ++result.archivesUnlisted; // the folder went away meanwhile: a plain file
                } else if (m_archives->listAt(fd, listing.nameText(entry), level.folder, catalog,
                                              result, observer) ==
                           ArchiveLister::Outcome::Listed) {
                    continue;
                }
                // Stopped: the next entry sees the request. Unlisted: a plain file.
            }
            level.files.push_back(
                catalog.makeRecord(static_cast<double>(entry.size), entry.modified, name));
            ++result.files;
            result.bytes += entry.size;
            continue;
        case ListedEntry::Kind::ForeignFolder:
            catalog.addFolder(level.folder, name); // another file system: an empty folder
            ++result.folders;
            continue;
        case ListedEntry::Kind::Folder:
            break;
        }

        const std::uint32_t child = catalog.addFolder(level.folder, name);
        ++result.folders;
        FolderListing* sub = &readers.await(*entry.child);
        if (outOfDescriptors(sub->openError)) {
            // Helpers hold descriptors too: read on alone, one at a time.
            readers.readAlone();
            sub = &readers.reread(*entry.child);
        }
        if (int error = sub->openError) {
            if (outOfDescriptors(error)) {
                result.failure = "Cannot read folder " + folderPath + separator +
                                 std::string(name) + ": " + std::strerror(error);
                stopping = true;
                readers.cancel();
                continue;
            }
            // A mount point (EXDEV) is an empty folder by design, one removed
            // meanwhile is simply gone; anything else could not be read.
            if (error != EXDEV && error != ENOENT)
                ++result.unreadableFolders;
            continue;
        }
        const std::size_t pathLength = folderPath.size();
        appendPathComponent(folderPath, name, separator);
        std::vector<CatalogFileRecord> files;
        if (!spareLists.empty()) {
            files = std::move(spareLists.back());
            spareLists.pop_back();
        }
        files.reserve(sub->entries.size());
        // May move the levels: `level` is not used below.
        levels.push_back({sub, child, pathLength, 0, std::move(files), {}});
    }
    return result;
}

} // namespace ocat
