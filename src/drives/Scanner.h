#pragma once

#include "catalog/Catalog.h"
#include "catalog/Progress.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ocat {

// What a scan reports while it walks. stopRequested() (from ProgressObserver)
// is polled before every directory entry; a true answer makes every open
// folder level return at its next entry.
class ScanObserver : public ProgressObserver {
public:
    // Every tenth entry visited (skipped ones included): its full path,
    // the root text followed by the names below it.
    virtual void status(std::string_view path) { (void)path; }
    // Every entry visited. The GUI processes pending events here, time-sliced.
    virtual void entry() {}
};

struct ScanResult {
    bool rootOpened = false;   // false: the root could not be listed (no medium, no such folder)
    bool stopped = false;      // the walk was cut short by a stop request
    std::uint32_t folders = 0; // nodes added, the root included
    std::uint32_t files = 0;
    std::uint64_t bytes = 0;
    // Folders recorded empty, or with only part of their listing, because
    // they could not be read (no permission, an I/O error). Mount points and
    // dot-folders are left out on purpose and not counted.
    std::uint32_t unreadableFolders = 0;
    // Not empty: the walk could not go on (the process ran out of file
    // descriptors even with every listing above held in memory) and the
    // tree is incomplete; the message names the folder.
    std::string failure;
    std::uint32_t archivesUnlisted = 0; // archives recorded as plain files: they could not be listed
};

class ArchiveLister;
struct MountKey;

// Reads a folder tree into a catalogue. Every file is recorded (dot-files
// too), folders whose names start with a dot are left out with their
// contents, symbolic links are recorded as files and never followed, and the
// walk stays on the root's mount: a mount point inside is recorded as an
// empty folder. A folder that cannot be listed is an empty folder; the walk
// goes on, and it is counted. Paths have no length limit (the walk opens each
// folder relative to its parent). One descriptor is open per folder level at
// a time; when the process runs out of them, the listings of the levels
// above are read into memory and their descriptors closed, so a deep tree is
// read whole under a low descriptor limit.
//
// On fast media the tree is read by several threads (see setThreads); the
// catalogue, the result and the observer's calls are the same as the walk on
// one thread gives, and the observer is called on the calling thread only.
class Scanner {
public:
    Scanner() = default;
    virtual ~Scanner() = default;
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // Adds a new root named rootText to catalog and fills it from the folder
    // at path. The tree keeps the file system's listing order (sort it after).
    ScanResult scan(const std::string& path, std::string_view rootText, Catalog& catalog,
                    ScanObserver* observer = nullptr);

    // With a lister, archives met are listed as folders (off by default).
    void setArchiveLister(const ArchiveLister* lister) { m_archives = lister; }

    // Threads that read the tree. 1 walks on the calling thread alone. 0, the
    // default, chooses by the medium: the processors this process may use, at
    // most kMostAutomaticThreads, on media without seeks (see
    // suitsParallelScan), else 1. Optical and spinning disks are read on one
    // thread because parallel reads make their heads seek. More than one
    // thread needs openat2 (Linux 5.6); the walk falls back to one thread
    // otherwise. Archives are listed on the calling thread either way.
    void setThreads(unsigned threads) { m_threads = threads; }
    static constexpr unsigned kMostAutomaticThreads = 8;

protected:
    // Opens a folder below an open one for listing, by a name or (when
    // several threads read) a relative path of names: a descriptor, or -1
    // with errno set. May be called on any reading thread. A seam for tests
    // that need a folder to be unreadable.
    virtual int openFolder(int parentFd, const char* name);
    // Tests turn this off to take the path of kernels without openat2, where
    // every folder is stat'ed to find mount points.
    bool m_openat2Allowed = true;

private:
    bool reportEntry(ScanObserver* observer, const std::string& folderPath, std::string_view name,
                     char separator, std::string& statusPath);
    ScanResult scanInParallel(int rootFd, const MountKey& rootMount, std::uint32_t root,
                              std::string_view rootText, Catalog& catalog, ScanObserver* observer,
                              unsigned threads, ScanResult result);

    // Counts visited entries, wrapping after each tenth; carries over from
    // one scan to the next, so the status line keeps its rhythm.
    unsigned m_entryCounter = 0;
    // openat2 can refuse to cross a mount point (Linux 5.6 and later).
    bool m_mountCheckingOpen = false;
    const ArchiveLister* m_archives = nullptr;
    unsigned m_threads = 0;
};

} // namespace ocat
