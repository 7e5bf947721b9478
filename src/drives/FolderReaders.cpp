#include "FolderReaders.h"

#include "catalog/DateTime.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstring>
#include <system_error>

#include <dirent.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ocat {

namespace {

// Listings read ahead of the walk and not yet taken by it stay under this;
// a helper past it waits (the walk can always read on by itself).
constexpr std::size_t kReadAheadBytes = 16 * 1024 * 1024;
// Buffers of folders the walk is done with, kept for the next ones up to
// this much memory in all. Below it, buffers the readers allocate are hardly
// ever freed by the walk, and the threads do not wait on each other's
// allocator locks.
constexpr std::size_t kSpareBytes = 4 * 1024 * 1024;
constexpr std::size_t kLargestSpareBytes = 64 * 1024;
// Listings of folders the walk is done with, kept for sub-folders to come;
// a reading thread takes a few at a time.
constexpr std::size_t kMostSpareListings = 4096;
constexpr std::size_t kStoreListings = 32;
// A folder of at least two parts' entries is inspected by every thread free.
constexpr std::size_t kPartEntries = 512;

// The readers' lock is held for well under a microsecond at a time; a thread
// finding it taken spins that long before it sleeps, since going to sleep
// and being woken costs tens of microseconds.
constexpr int kLockSpins = 64;

void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void relockSpinning(std::unique_lock<std::mutex>& lock)
{
    for (int i = 0; i < kLockSpins; ++i) {
        if (lock.try_lock())
            return;
        cpuRelax();
    }
    relockSpinning(lock);
}

std::unique_lock<std::mutex> lockSpinning(std::mutex& mutex)
{
    std::unique_lock lock(mutex, std::defer_lock);
    relockSpinning(lock);
    return lock;
}

// Forgets what a read of the listing found, keeping its buffers' capacity.
void clearReadResults(FolderListing& listing)
{
    listing.openError = 0;
    listing.incomplete = false;
    listing.error = nullptr;
    listing.names.clear();
    listing.entries.clear();
    listing.children.clear();
}

// A listing the walk is done with, made new but for its buffers' capacity.
void clearForReuse(FolderListing& listing)
{
    clearReadResults(listing);
    listing.relativePath.clear();
    listing.state = FolderListing::State::Pending;
    listing.bytes = 0;
    listing.partsLeft = 0;
}

// Closes a descriptor without letting close() change errno.
void closeKeepingErrno(int fd)
{
    int saved = errno;
    ::close(fd);
    errno = saved;
}

} // namespace

MountKey MountKey::of(const struct statx& st)
{
    MountKey k;
    k.hasMountId = (st.stx_mask & STATX_MNT_ID) != 0;
    k.mountId = k.hasMountId ? st.stx_mnt_id : 0;
    k.devMajor = st.stx_dev_major;
    k.devMinor = st.stx_dev_minor;
    return k;
}

bool MountKey::sameMount(const struct statx& st) const
{
    if (hasMountId && (st.stx_mask & STATX_MNT_ID) != 0)
        return st.stx_mnt_id == mountId;
    return st.stx_dev_major == devMajor && st.stx_dev_minor == devMinor;
}

int openWithinMount(int dirFd, const char* path)
{
    struct open_how how {};
    how.flags = kFolderOpenFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, dirFd, path, &how, sizeof how));
}

bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

InspectedEntry inspectEntry(int dirFd, const char* name, unsigned char dType, bool openChecksMount)
{
    InspectedEntry entry;
    if (dType == DT_DIR && openChecksMount) {
        entry.type = EntryType::Folder;
    } else if (::statx(dirFd, name, kStatFlags, kStatMask, &entry.st) == 0) {
        entry.type = S_ISDIR(entry.st.stx_mode) ? EntryType::Folder : EntryType::File;
        entry.statted = true;
    } else if (errno == ENOENT) {
        entry.type = EntryType::Gone;
    } else {
        // Listed but not inspectable (a folder without search permission):
        // keep the name, with what the listing itself tells.
        entry.type = dType == DT_DIR ? EntryType::Folder : EntryType::File;
        entry.st = {};
    }
    return entry;
}

FolderReaders::ReaderStore::ReaderStore()
    : buffer(std::make_unique_for_overwrite<char[]>(kListBufferBytes))
{
    spareListings.reserve(kStoreListings);
}

FolderReaders::FolderReaders(int rootFd, const MountKey& rootMount, OpenFolder open,
                             unsigned helpers)
    : m_rootFd(rootFd), m_rootMount(rootMount), m_open(std::move(open)),
      m_root(std::make_unique<FolderListing>())
{
    m_helpers.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            m_helpers.emplace_back([this] { helperLoop(); });
        } catch (const std::system_error&) {
            break; // fewer helpers; the calling thread reads whatever is left
        }
    }
}

FolderReaders::~FolderReaders()
{
    cancel();
    for (std::thread& helper : m_helpers)
        helper.join();
}

void FolderReaders::cancel()
{
    {
        auto lock = lockSpinning(m_mutex);
        m_quit = true;
        m_cancel.store(true, std::memory_order_relaxed);
    }
    m_helpersWake.notify_all();
}

FolderListing& FolderReaders::root()
{
    m_root->state = FolderListing::State::Reading;
    read(*m_root, m_callerStore);
    {
        auto lock = lockSpinning(m_mutex);
        finished(*m_root);
        startConsuming(*m_root);
    }
    if (m_root->error)
        std::rethrow_exception(m_root->error);
    return *m_root;
}

FolderListing& FolderReaders::await(FolderListing& folder)
{
    auto lock = lockSpinning(m_mutex);
    while (folder.state != FolderListing::State::Done) {
        FolderListing* work = nullptr;
        if (folder.state == FolderListing::State::Pending) {
            auto it = std::find(m_waiting.rbegin(), m_waiting.rend(), &folder);
            if (it != m_waiting.rend())
                m_waiting.erase(std::next(it).base());
            folder.state = FolderListing::State::Reading;
            provideBuffers(folder, m_callerStore);
            work = &folder;
        } else if (!m_parts.empty()) {
            // A helper reads the one needed: help with a large folder meanwhile.
            Part part = m_parts.back();
            m_parts.pop_back();
            runPart(part, lock);
            continue;
        } else if (!m_alone && m_bytesAhead < kReadAheadBytes) {
            // A helper reads the one needed: read the next one meanwhile.
            work = takeWaiting(m_callerStore);
        }
        if (work) {
            lock.unlock();
            read(*work, m_callerStore);
            relockSpinning(lock);
            finished(*work);
            continue;
        }
        m_callerAwaits = &folder;
        m_callerWake.wait(lock);
        m_callerAwaits = nullptr;
    }
    startConsuming(folder);
    lock.unlock();
    if (folder.error)
        std::rethrow_exception(folder.error);
    return folder;
}

void FolderReaders::close(FolderListing& folder, bool whole)
{
    if (!whole)
        return;
    // Every sub-folder was awaited and closed before this one: no thread
    // holds any of them any more, and their listings can be used again.
    folder.names.clear();
    folder.entries.clear();
    std::string names;
    std::vector<ListedEntry> entries;
    // Small buffers are kept for the next folders, a few dozen at most.
    if (folder.names.capacity() <= kLargestSpareBytes)
        names.swap(folder.names);
    if (folder.entries.capacity() * sizeof(ListedEntry) <= kLargestSpareBytes)
        entries.swap(folder.entries);
    std::string().swap(folder.names);
    std::vector<ListedEntry>().swap(folder.entries);
    {
        auto lock = lockSpinning(m_mutex);
        const std::size_t namesBytes = names.capacity();
        if (namesBytes > 0 && m_spareBytes + namesBytes <= kSpareBytes) {
            m_spareNames.push_back(std::move(names));
            m_spareBytes += namesBytes;
        }
        const std::size_t entriesBytes = entries.capacity() * sizeof(ListedEntry);
        if (entriesBytes > 0 && m_spareBytes + entriesBytes <= kSpareBytes) {
            m_spareEntries.push_back(std::move(entries));
            m_spareBytes += entriesBytes;
        }
        for (auto& child : folder.children) {
            if (m_spareListings.size() == kMostSpareListings)
                break;
            m_spareListings.push_back(std::move(child));
        }
    }
    folder.children.clear(); // those not kept are freed outside the lock
}

void FolderReaders::provideBuffers(FolderListing& folder, ReaderStore& store)
{
    while (store.spareListings.size() < kStoreListings && !m_spareListings.empty()) {
        store.spareListings.push_back(std::move(m_spareListings.back()));
        m_spareListings.pop_back();
    }
    if (!m_spareNames.empty()) {
        folder.names.swap(m_spareNames.back());
        m_spareNames.pop_back();
        m_spareBytes -= folder.names.capacity();
    }
    if (!m_spareEntries.empty()) {
        folder.entries.swap(m_spareEntries.back());
        m_spareEntries.pop_back();
        m_spareBytes -= folder.entries.capacity() * sizeof(ListedEntry);
    }
}

void FolderReaders::readAlone()
{
    auto lock = lockSpinning(m_mutex);
    m_alone = true;
    m_callerWake.wait(lock, [this] { return m_readingHelpers == 0; });
}

FolderListing& FolderReaders::reread(FolderListing& folder)
{
    clearReadResults(folder);
    folder.state = FolderListing::State::Reading;
    read(folder, m_callerStore);
    {
        auto lock = lockSpinning(m_mutex);
        finished(folder);
        startConsuming(folder);
    }
    if (folder.error)
        std::rethrow_exception(folder.error);
    return folder;
}

int FolderReaders::openAgain(const FolderListing& folder)
{
    return openBelowRoot(folder.relativePath);
}

void FolderReaders::helperLoop()
{
    ReaderStore store;
    auto lock = lockSpinning(m_mutex);
    for (;;) {
        if (m_quit)
            return;
        if (!m_parts.empty()) {
            // A reader waits for these: they come before any new folder.
            Part part = m_parts.back();
            m_parts.pop_back();
            runPart(part, lock);
            continue;
        }
        FolderListing* folder =
            m_alone || m_bytesAhead >= kReadAheadBytes ? nullptr : takeWaiting(store);
        if (!folder) {
            ++m_idleHelpers;
            m_helpersWake.wait(lock);
            --m_idleHelpers;
            continue;
        }
        ++m_readingHelpers;
        lock.unlock();
        read(*folder, store);
        relockSpinning(lock);
        --m_readingHelpers;
        finished(*folder);
    }
}

FolderListing* FolderReaders::takeWaiting(ReaderStore& store)
{
    if (m_waiting.empty())
        return nullptr;
    FolderListing* folder = m_waiting.back();
    m_waiting.pop_back();
    folder->state = FolderListing::State::Reading;
    provideBuffers(*folder, store);
    return folder;
}

void FolderReaders::finished(FolderListing& folder)
{
    folder.state = FolderListing::State::Done;
    folder.bytes = folder.names.capacity() + folder.entries.capacity() * sizeof(ListedEntry) +
                   folder.children.size() * sizeof(FolderListing);
    for (const auto& child : folder.children)
        folder.bytes += child->relativePath.capacity();
    m_bytesAhead += folder.bytes;
    // The first sub-folder ends up last, where the next taker looks.
    for (auto it = folder.children.rbegin(); it != folder.children.rend(); ++it)
        m_waiting.push_back(it->get());
    if (!folder.children.empty()) {
        if (m_idleHelpers > 1 && folder.children.size() > 1)
            m_helpersWake.notify_all();
        else if (m_idleHelpers > 0)
            m_helpersWake.notify_one();
    }
    if (m_callerAwaits && (m_callerAwaits == &folder || !folder.children.empty()))
        m_callerWake.notify_one();
    else if (m_alone && m_readingHelpers == 0)
        m_callerWake.notify_one();
}

void FolderReaders::startConsuming(FolderListing& folder)
{
    const bool wasFull = m_bytesAhead >= kReadAheadBytes;
    m_bytesAhead -= folder.bytes;
    if (wasFull && m_bytesAhead < kReadAheadBytes && m_idleHelpers > 0)
        m_helpersWake.notify_all();
}

int FolderReaders::openBelowRoot(const std::string& relativePath)
{
    // openat2 takes paths shorter than PATH_MAX: a deeper folder is reached
    // in steps of whole names, each below the folder the last step opened.
    constexpr std::size_t kLongest = PATH_MAX - 1;
    int dir = m_rootFd;
    std::size_t start = 0;
    for (;;) {
        const bool last = relativePath.size() - start <= kLongest;
        std::size_t end = relativePath.size();
        if (!last) {
            end = relativePath.rfind('/', start + kLongest);
            if (end == std::string::npos || end <= start) {
                if (dir != m_rootFd)
                    closeKeepingErrno(dir);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        std::string step = relativePath.substr(start, end - start);
        int fd = m_open(dir, step.c_str());
        if (dir != m_rootFd)
            closeKeepingErrno(dir);
        if (fd < 0 || last)
            return fd;
        dir = fd;
        start = end + 1;
    }
}

void FolderReaders::read(FolderListing& folder, ReaderStore& store)
{
    char* const buffer = store.buffer.get();
    try {
        const bool isRoot = &folder == m_root.get();
        const int fd = isRoot ? m_rootFd : openBelowRoot(folder.relativePath);
        if (fd < 0) {
            folder.openError = errno;
            return;
        }
        struct CloseAtEnd {
            int fd;
            ~CloseAtEnd()
            {
                if (fd >= 0)
                    ::close(fd);
            }
        } closeAtEnd{isRoot ? -1 : fd};

        // The whole listing first, then its entries inspected.
        for (;;) {
            long n = ::getdents64(fd, buffer, kListBufferBytes);
            if (n <= 0) {
                folder.incomplete = n < 0;
                break;
            }
            if (folder.entries.empty()) {
                // Sized from the first block, which is often the whole listing:
                // growing by doubling costs more than the statx calls save.
                std::size_t records = 0, nameBytes = 0;
                for (long pos = 0; pos < n;) {
                    auto* dirent = reinterpret_cast<struct dirent64*>(buffer + pos);
                    pos += dirent->d_reclen;
                    ++records;
                    nameBytes += dirent->d_reclen - offsetof(struct dirent64, d_name);
                }
                folder.entries.reserve(records);
                folder.names.reserve(nameBytes);
            }
            for (long pos = 0; pos < n;) {
                auto* dirent = reinterpret_cast<struct dirent64*>(buffer + pos);
                pos += dirent->d_reclen;
                const char* name = dirent->d_name;
                if (isDotOrDotDot(name))
                    continue;
                ListedEntry entry;
                const std::size_t nameSize = std::strlen(name);
                entry.nameOffset = static_cast<std::uint32_t>(folder.names.size());
                entry.nameSize = static_cast<std::uint32_t>(nameSize);
                entry.listedType = dirent->d_type;
                folder.names.append(name, nameSize + 1);
                folder.entries.push_back(entry);
            }
            if (m_cancel.load(std::memory_order_relaxed))
                return;
        }
        inspect(folder, fd);

        std::size_t folders = 0;
        for (const ListedEntry& entry : folder.entries)
            folders += entry.kind == ListedEntry::Kind::Folder;
        folder.children.reserve(folders);
        for (ListedEntry& entry : folder.entries) {
            if (entry.kind != ListedEntry::Kind::Folder)
                continue;
            std::unique_ptr<FolderListing> child;
            if (!store.spareListings.empty()) {
                child = std::move(store.spareListings.back());
                store.spareListings.pop_back();
                clearForReuse(*child);
            } else {
                child = std::make_unique<FolderListing>();
            }
            child->relativePath.reserve(folder.relativePath.size() + 1 + entry.nameSize);
            child->relativePath = folder.relativePath;
            if (!isRoot)
                child->relativePath += '/';
            child->relativePath.append(folder.name(entry));
            entry.child = child.get();
            folder.children.push_back(std::move(child));
        }
    } catch (...) {
        folder.error = std::current_exception();
    }
}

void FolderReaders::inspect(FolderListing& folder, int fd)
{
    const std::size_t count = folder.entries.size();
    std::size_t ownEnd = count;
    if (count >= 2 * kPartEntries) {
        auto lock = lockSpinning(m_mutex);
        if (!m_alone && !m_helpers.empty()) {
            ownEnd = kPartEntries;
            for (std::size_t begin = ownEnd; begin < count; begin += kPartEntries) {
                m_parts.push_back({&folder, fd, begin, std::min(count, begin + kPartEntries)});
                ++folder.partsLeft;
            }
            if (m_idleHelpers > 0)
                m_helpersWake.notify_all();
            if (m_callerAwaits)
                m_callerWake.notify_one();
        }
    }
    inspectRange(folder, fd, 0, ownEnd);
    if (ownEnd == count)
        return;
    // The parts no one has taken are read here; the descriptor stays open
    // until the others are done with theirs.
    auto lock = lockSpinning(m_mutex);
    for (;;) {
        auto it = std::find_if(m_parts.begin(), m_parts.end(),
                               [&](const Part& part) { return part.folder == &folder; });
        if (it == m_parts.end())
            break;
        Part part = *it;
        m_parts.erase(it);
        runPart(part, lock);
    }
    m_partsDone.wait(lock, [&] { return folder.partsLeft == 0; });
}

void FolderReaders::runPart(const Part& part, std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    inspectRange(*part.folder, part.fd, part.begin, part.end);
    relockSpinning(lock);
    if (--part.folder->partsLeft == 0)
        m_partsDone.notify_all();
}

void FolderReaders::inspectRange(FolderListing& folder, int fd, std::size_t begin,
                                 std::size_t end) const
{
    for (std::size_t i = begin; i < end; ++i) {
        if (m_cancel.load(std::memory_order_relaxed))
            return;
        ListedEntry& entry = folder.entries[i];
        const char* name = folder.nameText(entry);
        InspectedEntry inspected = inspectEntry(fd, name, entry.listedType, true);
        switch (inspected.type) {
        case EntryType::Gone:
            entry.kind = ListedEntry::Kind::Gone;
            break;
        case EntryType::File:
            entry.kind = ListedEntry::Kind::File;
            entry.regularFile = inspected.statted && S_ISREG(inspected.st.stx_mode);
            entry.size = inspected.st.stx_size;
            entry.modified = (inspected.st.stx_mask & STATX_MTIME)
                                 ? dateTimeFromUnix(inspected.st.stx_mtime.tv_sec,
                                                    inspected.st.stx_mtime.tv_nsec)
                                 : 0.0;
            break;
        case EntryType::Folder:
            if (name[0] == '.')
                entry.kind = ListedEntry::Kind::DotFolder;
            else if (inspected.statted && !m_rootMount.sameMount(inspected.st))
                entry.kind = ListedEntry::Kind::ForeignFolder;
            else
                entry.kind = ListedEntry::Kind::Folder;
            break;
        }
    }
}

} // namespace ocat
