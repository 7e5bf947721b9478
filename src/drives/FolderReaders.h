#pragma once

// Used by the scanner only: how a directory entry is inspected, and the pool
// of threads that reads folders ahead of the walk on fast media.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

namespace ocat {

inline constexpr unsigned kStatMask =
    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_MNT_ID;
// Never trigger an automount or a remote attribute refresh just to list a folder.
inline constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
inline constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
// Large enough that most folders are listed by one getdents64 call.
inline constexpr std::size_t kListBufferBytes = 32 * 1024;

// Which mount an entry lives on. The mount id tells bind mounts and btrfs
// subvolumes apart correctly; the device number is the fallback on kernels
// without it.
struct MountKey {
    bool hasMountId = false;
    std::uint64_t mountId = 0;
    std::uint32_t devMajor = 0, devMinor = 0;

    static MountKey of(const struct statx& st);
    bool sameMount(const struct statx& st) const;
};

// Opens a folder below dirFd by a name or a relative path of names, failing
// with EXDEV when the way crosses a mount point and with ELOOP at a symbolic
// link: the open itself checks the mount, so folders the listing already
// names need no stat. ENOSYS on kernels before 5.6.
int openWithinMount(int dirFd, const char* path);

bool outOfDescriptors(int error);
bool isDotOrDotDot(const char* name);

enum class EntryType { Gone, File, Folder };

struct InspectedEntry {
    EntryType type = EntryType::File;
    bool statted = false; // st holds the entry's own attributes
    struct statx st {};   // zero when not statted
};

// What a listed entry is. With openChecksMount a folder by the listing's word
// is not stat'ed (opening it checks the mount). An entry removed since the
// listing is Gone; one that cannot be inspected keeps what the listing tells.
InspectedEntry inspectEntry(int dirFd, const char* name, unsigned char dType, bool openChecksMount);

// One entry of a folder read ahead, inspected and sorted the way the walk
// treats it.
struct ListedEntry {
    enum class Kind : std::uint8_t {
        Gone,          // removed while the tree was read
        File,          // recorded with size and modified
        DotFolder,     // left out with its contents
        ForeignFolder, // another file system is mounted here: an empty folder
        Folder,        // to be walked: child
    };
    Kind kind = Kind::File;
    bool regularFile = false;       // a File known to be a regular file (an archive may be)
    std::uint8_t listedType = 0;    // d_type, what the listing tells before any statx
    std::uint32_t nameOffset = 0;
    std::uint32_t nameSize = 0;
    std::uint64_t size = 0;
    double modified = 0;
    struct FolderListing* child = nullptr;
};

// A folder of the tree, from the moment its parent's listing names it until
// the walk is done with it. Whoever reads it fills the fields below state;
// the walk reads them once await() gives the folder back.
struct FolderListing {
    enum class State : std::uint8_t { Pending, Reading, Done };

    std::string relativePath; // below the root, names joined with '/'; "" is the root
    State state = State::Pending;

    int openError = 0;       // the folder could not be opened (errno)
    bool incomplete = false; // listing it failed part way; what was read is kept
    std::exception_ptr error;
    std::string names; // each name followed by a zero byte
    std::vector<ListedEntry> entries;
    std::vector<std::unique_ptr<FolderListing>> children;
    std::size_t bytes = 0; // memory held by the listing, for the read-ahead bound
    std::size_t partsLeft = 0; // parts of a large folder other threads inspect (under the lock)

    std::string_view name(const ListedEntry& e) const
    {
        return {names.data() + e.nameOffset, e.nameSize};
    }
    const char* nameText(const ListedEntry& e) const { return names.data() + e.nameOffset; }
};

// Reads folders on helper threads ahead of the walk, which consumes them in
// its own depth-first order on the calling thread. Helpers take folders
// newest first, so they read in about the order the walk needs them; the
// calling thread reads a folder itself when no helper has started it, and
// other waiting folders while a helper reads the one it needs. The entries
// of a large folder are inspected in parts by every thread free to help. Folders are
// opened by their path from the root, so a thread holds one descriptor at a
// time. The listings read ahead and not yet taken are bounded in memory.
class FolderReaders {
public:
    // Opens a folder below an open one by a relative path (the scanner's seam).
    using OpenFolder = std::function<int(int dirFd, const char* path)>;

    FolderReaders(int rootFd, const MountKey& rootMount, OpenFolder open, unsigned helpers);
    // Stops the helpers where they are and waits for them.
    ~FolderReaders();
    FolderReaders(const FolderReaders&) = delete;
    FolderReaders& operator=(const FolderReaders&) = delete;

    // Reads the root on the calling thread.
    FolderListing& root();
    // The folder read whole, read here if no thread has started it. Rethrows
    // what its reader threw.
    FolderListing& await(FolderListing& folder);
    // The walk is done with a folder and its sub-folders: their memory goes,
    // or is kept for the folders still to be read.
    // whole is false when the walk ended early, and sub-folders may still be
    // waiting or being read: they are then freed with the readers.
    void close(FolderListing& folder, bool whole);
    // The walk ends early: helpers finish the entry they are at and take
    // no more work.
    void cancel();
    // Out of descriptors: hands out no more work and waits until no helper
    // reads; from then on every folder is read on the calling thread.
    void readAlone();
    // Reads a folder again, on the calling thread (after readAlone).
    FolderListing& reread(FolderListing& folder);
    // Opens a folder already read, for the calling thread to look into it
    // (archives): a descriptor to close, or -1 with errno set. The root's is
    // the readers' own: rootDescriptor().
    int openAgain(const FolderListing& folder);
    int rootDescriptor() const { return m_rootFd; }
    bool isRoot(const FolderListing& folder) const { return &folder == m_root.get(); }

private:
    // What a reading thread keeps from folder to folder: its listing buffer,
    // and listings for the sub-folders it finds, recycled from folders the
    // walk is done with. Nodes then stay within the threads' own memory
    // instead of being allocated on one thread and freed on another, where
    // the allocator's locks make them wait for each other.
    struct ReaderStore {
        std::unique_ptr<char[]> buffer;
        std::vector<std::unique_ptr<FolderListing>> spareListings;
        ReaderStore();
    };

    // Part of a large folder's entries, inspected through its reader's
    // descriptor, which stays open until every part is done.
    struct Part {
        FolderListing* folder;
        int fd;
        std::size_t begin, end;
    };

    void helperLoop();
    void read(FolderListing& folder, ReaderStore& store);
    // Inspects the entries of a listed folder, in parts when it is large.
    void inspect(FolderListing& folder, int fd);
    void inspectRange(FolderListing& folder, int fd, std::size_t begin, std::size_t end) const;
    // Runs a part taken from m_parts; the lock is held on entry and exit.
    void runPart(const Part& part, std::unique_lock<std::mutex>& lock);
    int openBelowRoot(const std::string& relativePath);
    // Marks a folder read and offers its sub-folders; the lock is held.
    void finished(FolderListing& folder);
    FolderListing* takeWaiting(ReaderStore& store);
    // Hands a folder about to be read the buffers of one the walk is done
    // with, and its reader spare listings for the sub-folders; the lock is
    // held. Memory then stays with the thread pool's arenas instead of going
    // back and forth between threads.
    void provideBuffers(FolderListing& folder, ReaderStore& store);
    void startConsuming(FolderListing& folder);

    const int m_rootFd;
    const MountKey m_rootMount;
    const OpenFolder m_open;
    std::unique_ptr<FolderListing> m_root;
    ReaderStore m_callerStore;

    std::mutex m_mutex;
    std::condition_variable m_helpersWake;
    std::condition_variable m_callerWake;
    std::condition_variable m_partsDone;
    std::vector<Part> m_parts; // parts no thread has taken yet
    // Folders no one has started, the newest last; only Pending ones.
    std::vector<FolderListing*> m_waiting;
    std::vector<std::string> m_spareNames;
    std::vector<std::vector<ListedEntry>> m_spareEntries;
    std::size_t m_spareBytes = 0; // capacity of the spare names and entries
    std::vector<std::unique_ptr<FolderListing>> m_spareListings;
    FolderListing* m_callerAwaits = nullptr;
    std::size_t m_bytesAhead = 0;
    unsigned m_idleHelpers = 0;
    unsigned m_readingHelpers = 0;
    bool m_alone = false;
    bool m_quit = false;
    std::atomic<bool> m_cancel{false};
    std::vector<std::thread> m_helpers;
};

} // namespace ocat
