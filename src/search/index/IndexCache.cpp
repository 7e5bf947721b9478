#include "IndexCache.h"

#include "NameIndex.h"

#include "search/CaseFold.h"
#include "search/NameMatcher.h"

#include "catalog/AtomicFile.h"
#include "catalog/FileDescriptor.h"
#include "catalog/RecordReader.h"
#include "catalog/TextFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ocat {

namespace {

std::string canonicalPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// Never waits on a FIFO; identityOf() then refuses anything but a regular file.
FileDescriptor openForReading(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    return fd;
}

std::string indexFileName(const std::string& canonical)
{
    // FNV-1a: the name only spreads the files; the path inside decides.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : canonical) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.idx", static_cast<unsigned long long>(h));
    return name;
}

bool makeFolders(const std::string& folder)
{
    struct stat there {};
    if (::stat(folder.c_str(), &there) == 0 && S_ISDIR(there.st_mode))
        return true; // (nearly always: one call instead of one per level)
    std::string at;
    for (std::size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || (folder[i] == '/' && i > 0)) {
            at = folder.substr(0, i);
            if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The canonical path of a catalogue, and its identity, with one lstat: the
// canonical path of its folder is resolved once and shared by the
// catalogues in it (resolving each path walked every component). The
// identity comes from the path itself, so a stale folder entry can only
// name the wrong index, which then fails the identity check.
struct CatalogLocation {
    std::string canonical;
    CatalogIdentity identity;
};

class CanonicalFolders {
public:
    std::string folderOf(const std::string& folder)
    {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(m_mutex);
        if (now - m_since > kLifetime || m_folders.size() > 4096) {
            m_folders.clear();
            m_since = now;
        }
        auto [at, added] = m_folders.try_emplace(folder);
        if (added)
            at->second = canonicalPath(folder);
        return at->second;
    }

private:
    // Folders are renamed or re-linked rarely; a long-running program
    // notices within this time.
    static constexpr auto kLifetime = std::chrono::seconds(2);
    std::mutex m_mutex;
    std::unordered_map<std::string, std::string> m_folders;
    std::chrono::steady_clock::time_point m_since;
};

// nullopt for anything but a readable regular file (pipes are always
// scanned) and for paths that cannot be resolved.
std::optional<CatalogLocation> locateCatalog(const std::string& path)
{
    static CanonicalFolders folders;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    CatalogLocation at;
    const std::size_t slash = path.rfind('/');
    const std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (S_ISREG(st.st_mode) && !last.empty() && last != "." && last != "..") {
        const std::string folder = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : path.substr(0, slash);
        at.canonical = folders.folderOf(folder);
        if (at.canonical.empty())
            return std::nullopt;
        if (at.canonical.back() != '/')
            at.canonical += '/';
        at.canonical += last;
    } else {
        // A link (or an odd name): resolved in full, then the file it names.
        at.canonical = canonicalPath(path);
        if (at.canonical.empty() || ::stat(at.canonical.c_str(), &st) != 0)
            return std::nullopt;
    }
    // One the scan could not open is left to it, so its problem is reported.
    // The user's own file with its read bit set needs no asking.
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    static const uid_t user = ::geteuid();
    if ((st.st_uid != user || !(st.st_mode & S_IRUSR)) &&
        ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        return std::nullopt;
    at.identity = identityFromStat(st);
    return at;
}

// The Folder column of the scanning search: the names from the root down,
// each followed by the separator. Kept for the last folder asked for, since
// hits come folder by folder.
class FolderPaths {
public:
    explicit FolderPaths(const NameIndexView& index) : m_index(index) {}

    std::string_view path(std::uint32_t folder)
    {
        if (folder == m_folder)
            return m_path;
        m_chain.clear();
        for (std::uint32_t f = folder; f != NameIndexView::kNoParent; f = m_index.folderParent(f))
            m_chain.push_back(f); // parents come before their folders: no cycle
        m_path = m_index.folderName(m_chain.back());
        const char sep = folderSeparator(m_path);
        for (auto it = m_chain.rbegin() + 1; it != m_chain.rend(); ++it)
            appendPathComponent(m_path, m_index.folderName(*it), sep);
        if (m_path.empty() || m_path.back() != sep)
            m_path += sep;
        m_folder = folder;
        return m_path;
    }

private:
    const NameIndexView& m_index;
    std::vector<std::uint32_t> m_chain;
    std::string m_path;
    std::uint32_t m_folder = NameIndexView::kNoParent;
};

// Beyond this share of candidate blocks the scan is as fast: such a text is
// in nearly every candidate block, and fetching its many rows' records costs
// more than reading the catalogue through (measured on 5,000,000 names: a
// text in 10 % of the blocks took 0.76 of the scan's time, in 16 % 1.17).
constexpr double kWidestShare = 0.12;

} // namespace

std::string nameIndexFolder()
{
    std::string base;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/')
            return {};
        base = std::string(home) + "/.cache";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/orvane-catalog/index";
}

std::string nameIndexPathFor(const std::string& catalogPath, const std::string& folder)
{
    std::string canonical = canonicalPath(catalogPath);
    if (canonical.empty() || folder.empty())
        return {};
    return folder + "/" + indexFileName(canonical);
}

namespace {

IoResult buildNameIndexWith(NameIndexBuilder& builder, const std::string& catalogPath,
                            const std::string& folder)
{
    if (folder.empty())
        return IoResult::failure("Cannot find the cache folder: HOME is not set");
    FileDescriptor fd = openForReading(catalogPath);
    if (!fd.valid())
        return IoResult::failure(cannotOpenMessage(catalogPath));
    std::optional<CatalogIdentity> before = identityOf(fd.get());
    if (!before)
        return IoResult::failure(notRegularFileMessage(catalogPath));
    const std::string canonical = canonicalPath(catalogPath);
    if (canonical.empty())
        return IoResult::failure(cannotOpenMessage(catalogPath));

    OpenedCatalogFile file;
    file.fd.reset(::dup(fd.get()));
    file.regular = true;
    file.size = before->size;
    if (!file.fd.valid())
        return IoResult::failure(cannotOpenMessage(catalogPath));
    ::posix_fadvise(file.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (!makeFolders(folder))
        return IoResult::failure(cannotCreateMessage(folder));
    // Read in pieces that stay in the processor's cache between the copy
    // out of the page cache and the parse.
    RecordReader in(std::move(file), std::size_t{256} * 1024);
    if (!builder.build(in, *before, canonical)) {
        if (builder.stopped())
            return IoResult::failure("Cannot index " + catalogPath + ": stopped");
        if (in.damaged())
            return {IoResult::Status::Damaged, in.damageMessage(catalogPath)};
        return IoResult::failure("Cannot index " + catalogPath + ": too large");
    }
    // A catalogue written while it was read gets no index: the next search
    // scans it and builds one from what it holds then.
    std::optional<CatalogIdentity> after = identityOf(fd.get());
    if (!after || !(*after == *before))
        return IoResult::failure("Cannot index " + catalogPath + ": it changed while it was read");

    AtomicFile out(folder + "/" + indexFileName(canonical));
    out.setDurable(false);
    // The prune sweeps the cache's temporaries; reading the whole folder
    // after each index made a build of n catalogues read n^2 / 2 entries.
    out.setSweepsTemporaries(false);
    if (!out.open())
        return IoResult::failure(out.error());
    builder.writeTo(out);
    if (!out.commit())
        return IoResult::failure(out.error());
    return IoResult::success();
}

} // namespace

IoResult buildNameIndex(const std::string& catalogPath, const std::string& folder,
                        const std::atomic<bool>* stop)
{
    NameIndexBuilder builder;
    builder.setStopFlag(stop);
    return buildNameIndexWith(builder, catalogPath, folder);
}

std::vector<IoResult> buildNameIndexes(std::span<const std::string> paths,
                                       const std::string& folder, std::size_t threads,
                                       const std::function<void(std::size_t, const IoResult&)>& built)
{
    std::vector<IoResult> results(paths.size());
    SearchOptions counting;
    counting.threads = static_cast<unsigned>(std::min<std::size_t>(threads, kMaxSearchThreads));
    const std::size_t count =
        std::min({searchThreadCount(counting), std::size_t{kMaxSearchThreads}, paths.size()});
    // Largest first: a large catalogue taken last would be built by one
    // thread while the others wait. (Results still go in list order.)
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (count > 1) {
        std::vector<std::uint64_t> sizes(paths.size(), 0);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            struct stat st {};
            if (::stat(paths[i].c_str(), &st) == 0)
                sizes[i] = static_cast<std::uint64_t>(st.st_size);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    }
    std::atomic<std::size_t> next{0};
    std::mutex reporting;
    auto work = [&] {
        NameIndexBuilder builder; // one per thread, its buffers reused catalogue after catalogue
        for (std::size_t taken = next++; taken < paths.size(); taken = next++) {
            const std::size_t i = order[taken];
            IoResult r;
            try {
                r = buildNameIndexWith(builder, paths[i], folder);
            } catch (const std::exception& e) {
                // Out of memory for one large catalogue: that one stays scanned.
                r = IoResult::failure("Cannot index " + paths[i] + ": " + e.what());
            }
            std::lock_guard lock(reporting);
            results[i] = std::move(r);
            if (built)
                built(i, results[i]);
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (std::size_t t = 1; t < count; ++t)
                helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than asked (a process limit): those started and
            // the calling thread share the work.
        }
        work();
    }
    return results;
}

namespace {

bool isIndexFileName(std::string_view name)
{
    return name.size() == 20 && name.substr(16) == ".idx" &&
           std::all_of(name.begin(), name.begin() + 16,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether the index file at path (named name, in the cache folder) may still
// be used by a search; st receives what fstat() said of it. Anything that
// cannot be judged (not a regular file, no permission to look at its
// catalogue, an I/O error) is kept.
bool worthKeeping(const std::string& path, std::string_view name, std::int64_t now,
                  unsigned missingGraceDays, struct stat& st)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    NameIndexView index;
    if (st.st_size == 0 || !index.open(IndexBytes(fd.get(), static_cast<std::uint64_t>(st.st_size))))
        return false; // damaged, cut short or of another version: never used
    const std::string catalog(index.catalogPath());
    if (catalog.empty() || catalog[0] != '/' || indexFileName(catalog) != name)
        return false; // never looked up under this name

    FileDescriptor catalogFd = openForReading(catalog);
    if (catalogFd.valid()) {
        std::optional<CatalogIdentity> identity = identityOf(catalogFd.get());
        // Changed since (a search would rebuild it), or now reached through
        // a link (looked up under another name).
        return identity && *identity == index.identity() && canonicalPath(catalog) == catalog;
    }
    if (errno != ENOENT && errno != ENOTDIR)
        return true;
    // Its folder is still there: the catalogue was deleted or renamed.
    const std::string parent = catalog.substr(0, std::max<std::size_t>(catalog.rfind('/'), 1));
    struct stat folder {};
    if (::stat(parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode))
        return false;
    // Its folder is gone too: perhaps a disc or drive not mounted now.
    return now - static_cast<std::int64_t>(st.st_mtim.tv_sec) <
           static_cast<std::int64_t>(missingGraceDays) * 86400;
}

} // namespace

PruneOutcome pruneNameIndexes(const std::string& folder, unsigned budgetMs,
                              unsigned missingGraceDays)
{
    PruneOutcome outcome;
    std::vector<std::string> names;
    {
        struct Closer {
            void operator()(DIR* d) const { ::closedir(d); }
        };
        std::unique_ptr<DIR, Closer> dir(::opendir(folder.c_str()));
        if (!dir)
            return outcome;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (isIndexFileName(name)) {
                names.emplace_back(name);
            } else if (name.size() > 21 && name[0] == '.' && isIndexFileName(name.substr(1, 20))) {
                // A temporary a killed build left (builds do not sweep).
                if (AtomicFile::removeIfStaleTemporary(::dirfd(dir.get()), entry->d_name,
                                                       std::string(name.substr(1, 20))))
                    ++outcome.removed;
            }
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t now = ::time(nullptr);
    for (const std::string& name : names) {
        if (budgetMs != 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(budgetMs)) {
            outcome.finished = false;
            break;
        }
        const std::string path = folder + "/" + name;
        struct stat judged {};
        if (worthKeeping(path, name, now, missingGraceDays, judged)) {
            ++outcome.kept;
            continue;
        }
        // Only the file judged goes: a build may have renamed a fresh index
        // over it meanwhile.
        struct stat current {};
        if (::lstat(path.c_str(), &current) == 0 && current.st_dev == judged.st_dev &&
            current.st_ino == judged.st_ino && ::unlink(path.c_str()) == 0)
            ++outcome.removed;
        else
            ++outcome.kept;
    }
    return outcome;
}

void pruneNameIndexesWhenDue(const std::string& folder)
{
    constexpr std::int64_t kDay = 86400;
    if (folder.empty())
        return;
    const std::string stamp = folder + "/.last-prune";
    const std::int64_t now = ::time(nullptr);
    struct stat st {};
    const bool stamped = ::stat(stamp.c_str(), &st) == 0;
    if (stamped && st.st_mtim.tv_sec <= now &&
        now - static_cast<std::int64_t>(st.st_mtim.tv_sec) < kDay)
        return; // (a date ahead of the clock does not hold pruning off)
    // Stamped first, so that processes starting together do not all prune.
    FileDescriptor fd(::open(stamp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd.valid() || ::futimens(fd.get(), nullptr) != 0)
        return; // no cache folder yet, or one that cannot be written
    // A cache never stamped is new (or was just emptied): its first prune is
    // due a day later.
    if (stamped)
        pruneNameIndexes(folder, 250);
}

NameIndexRefresher::NameIndexRefresher(std::string folder, Build build)
    : m_folder(std::move(folder)), m_build(std::move(build))
{
    if (!m_build) {
        m_build = [](const std::string& path, const std::string& cache,
                     const std::atomic<bool>& stop) { return buildNameIndex(path, cache, &stop); };
    }
}

NameIndexRefresher::~NameIndexRefresher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_stop = true;
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void NameIndexRefresher::refresh(const std::string& catalogPath)
{
    std::lock_guard lock(m_mutex);
    // One waiting is enough: it reads the catalogue as it is when it starts.
    if (std::find(m_queue.begin(), m_queue.end(), catalogPath) != m_queue.end())
        return;
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return; // no thread to spare: the next search builds the index
        }
    }
    m_queue.push_back(catalogPath);
    m_changed.notify_all();
}

void NameIndexRefresher::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_working; });
}

void NameIndexRefresher::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        const std::string path = std::move(m_queue.front());
        m_queue.pop_front();
        m_working = true;
        lock.unlock();
        try {
            m_build(path, m_folder, m_stop);
            // A cache that cannot be written is no error of the save: the
            // next search scans this catalogue and builds its index.
        } catch (const std::exception&) {
            // Out of memory for one large catalogue: it stays unindexed.
        }
        lock.lock();
        if (m_queue.empty() && !m_stopping) {
            lock.unlock();
            pruneNameIndexesWhenDue(m_folder);
            lock.lock();
        }
        m_working = false;
        m_changed.notify_all();
    }
}

IndexAnswer answerFromNameIndex(const std::string& path, const SearchOptions& options,
                                CatalogHitWriter& out, IndexUse use)
{
    if (options.nameIndexFolder.empty())
        return IndexAnswer::Scan;
    // Missing, unreadable or not a regular file: the scan reports it, or
    // reads the pipe.
    std::optional<CatalogLocation> catalog = locateCatalog(path);
    if (!catalog)
        return IndexAnswer::Scan;

    FileDescriptor indexFile(::open((options.nameIndexFolder + "/" + indexFileName(catalog->canonical)).c_str(),
                                    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    // Not asked for its size: it is read only where its header says, and
    // anything but a regular file fails the first read.
    NameIndexView index;
    if (!indexFile.valid() || !index.open(IndexBytes(indexFile.get())) ||
        !(index.identity() == catalog->identity) || index.catalogPath() != catalog->canonical)
        return IndexAnswer::Rebuild;

    std::string folded;
    normalizeText(options.text, true, folded);
    const bool always = use == IndexUse::Always;
    // One or two letters are in most names: the scan lists them as fast. A
    // text shorter than a gram may be in any block, so an index with
    // signatures leaves it to the scan as too wide; a small one (read whole)
    // still answers it.
    if (!always && folded.size() < 3)
        return IndexAnswer::Scan;
    // The catalogue is opened only when a candidate block needs its records,
    // and must then still be the file the index was made from.
    FileDescriptor catalogueFile;
    IndexBytes catalogueBytes;
    auto openCatalogue = [&]() -> const IndexBytes* {
        catalogueFile = openForReading(path);
        std::optional<CatalogIdentity> now =
            catalogueFile.valid() ? identityOf(catalogueFile.get()) : std::nullopt;
        if (!now || !(*now == catalog->identity))
            return nullptr;
        catalogueBytes = IndexBytes(catalogueFile.get(), now->size);
        return &catalogueBytes;
    };
    std::vector<IndexHit> hits;
    NameIndexView::Answer answer =
        index.find(folded, options.foldersOnly, hits, openCatalogue, always ? 1.0 : kWidestShare);
    if (answer == NameIndexView::Answer::Declined || answer == NameIndexView::Answer::Wide)
        return IndexAnswer::Scan;
    if (answer != NameIndexView::Answer::Done)
        return IndexAnswer::Rebuild;
    // Every folder a row names, and its parents, is checked before any row goes out.
    std::uint32_t checked = NameIndexView::kNoParent;
    for (const IndexHit& h : hits) {
        if (h.folder == checked)
            continue;
        for (std::uint32_t f = h.folder; f != NameIndexView::kNoParent; f = index.folderParent(f))
            if (!index.folderIntact(f))
                return IndexAnswer::Rebuild;
        checked = h.folder;
    }

    // Case-sensitive hits are the case-blind ones whose names match with case.
    std::optional<NameMatcher> exact;
    if (options.caseSensitive)
        exact.emplace(options.text, true);
    FolderPaths paths(index);
    bool started = false;
    for (const IndexHit& h : hits) {
        const std::string_view name = index.hitName(h);
        if (exact && !exact->matches(name))
            continue;
        if (!started) {
            out.start(index.recordCount());
            started = true;
        }
        if (out.beforeRecord(h.record)) {
            out.finish(h.record, CatalogSearchEnd::Stopped);
            return IndexAnswer::Written;
        }
        // A folder's ordinal stands for its path: one text per folder in a chunk.
        const std::string_view folder = paths.path(h.folder);
        if (out.wantsFolderMark(h.folder))
            out.folderMark(h.record, h.folder, folder);
        if (h.isFolder)
            out.folderRow(h.record, name, h.folder, folder, h.folder);
        else
            out.fileRow(h.record, name, h.folder, folder, h.size, h.modified, h.folder,
                        options.separators);
    }
    if (!started)
        out.start(index.recordCount());
    out.finish(index.recordCount(), CatalogSearchEnd::Done);
    return IndexAnswer::Written;
}

IndexedSearchResult searchWithNameIndex(const CatalogSource& source, std::size_t catalogIndex,
                                        const SearchOptions& options, const SearchRowSink& sink,
                                        IndexUse use)
{
    using Status = IndexedSearchResult::Status;
    IndexedSearchResult result;
    const std::string zeroDate = dateText(0.0, options.separators);
    CatalogHitWriter out(
        [&](CatalogHitChunk& chunk) {
            for (const CatalogHitChunk::Row& hit : chunk.rows) {
                sink(searchRowOf(chunk, hit, source.caption, zeroDate, catalogIndex));
            }
            if (chunk.last && chunk.end == CatalogSearchEnd::Failed) {
                result.status = Status::Failed;
                result.problem = chunk.problem;
            }
            return true;
        },
        nullptr, false);
    switch (answerFromNameIndex(source.path, options, out, use)) {
    case IndexAnswer::Written:
        if (result.status != Status::Failed)
            result.status = Status::Answered;
        break;
    case IndexAnswer::Scan:
        result.status = Status::Scan;
        break;
    case IndexAnswer::Rebuild:
        result.status = Status::Rebuild;
        break;
    }
    return result;
}

} // namespace ocat
