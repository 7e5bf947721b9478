#include "SearchEngine.h"

#include "NameMatcher.h"
#include "index/IndexCache.h"

#include "catalog/Processors.h"
#include "catalog/RecordReader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/stat.h>

namespace ocat {

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
constexpr std::uint32_t kNoOrdinal = UINT32_MAX;

// Formats the typed values of a hit into reused buffers and hands the row on.
class RowMaker {
public:
    RowMaker(const SearchOptions& options, const SearchRowSink& sink)
        : m_options(options), m_sink(sink), m_zeroDate(dateText(0.0, options.separators))
    {
    }

    void folder(std::string_view name, std::string_view path, std::string_view caption,
                std::uint32_t folderIndex, std::size_t catalogIndex)
    {
        SearchRow row;
        row.name = name;
        row.folder = path;
        row.catalog = caption;
        row.sizeText = kFolderSizeText;
        row.modifiedText = m_zeroDate;
        row.isFolder = true;
        row.folderIndex = folderIndex;
        row.catalogIndex = catalogIndex;
        m_sink(row);
    }

    void file(std::string_view name, std::string_view path, std::string_view caption, double size,
              double modified, std::uint32_t folderIndex, std::size_t catalogIndex)
    {
        m_size.clear();
        m_date.clear();
        if (m_options.rowTexts) {
            appendSizeText(m_size, size, m_options.separators);
            appendDateText(m_date, modified, m_options.separators);
        }
        SearchRow row;
        row.name = name;
        row.folder = path;
        row.catalog = caption;
        row.sizeText = m_size;
        row.modifiedText = m_date;
        row.size = size;
        row.modified = modified;
        row.folderIndex = folderIndex;
        row.catalogIndex = catalogIndex;
        m_sink(row);
    }

private:
    const SearchOptions& m_options;
    const SearchRowSink& m_sink;
    std::string m_zeroDate;
    std::string m_size;
    std::string m_date;
};

// Reads one catalogue record by record, without building its tree, and
// writes what it finds through the hit writer.
class CatalogScan {
public:
    CatalogScan(const SearchOptions& options, CatalogHitWriter& out)
        : m_options(options), m_matcher(options.text, options.caseSensitive), m_out(out)
    {
    }

    void run(const std::string& file)
    {
        OpenedCatalogFile opened = openCatalogFile(file, m_options.accepted);
        if (opened.error.failed()) {
            m_out.finish(0, CatalogSearchEnd::Failed, std::move(opened.error));
            return;
        }
        RecordReader in(std::move(opened), kBlockBytes);
        if (!in.readHeader(nullptr)) {
            m_out.finish(0, CatalogSearchEnd::Damaged,
                         {IoResult::Status::Damaged, in.damageMessage(file)});
            return;
        }
        const std::uint32_t count = in.recordCount();
        CatalogHitWriter& out = m_out;
        out.start(count);

        const bool foldersOnly = m_options.foldersOnly;
        NameMatcher::Hit cursor{in.position(), false};
        bool moved = false;
        // Folder names are views into the block: copy out the ones in use
        // before it moves, and search the new block from the record on.
        auto beforeRefill = [&] {
            keepFolderNames();
            moved = true;
        };
        const bool marks = out.wantsFolderMarks();
        const std::uint32_t pointMask = CatalogHitWriter::progressStep(count) - 1;
        CatalogRecord r;
        for (std::uint32_t k = 0; k < count; ++k) {
            // Files that end before the next possible hit (every file, when
            // only folders are tested) are stepped over in a tight loop, as
            // far as the writer and the progress points allow: most records
            // of a selective search are such files.
            if (k < out.quietUntil() && !(marks && (k & pointMask) == 0)) {
                std::uint64_t upTo = out.quietUntil();
                if (marks)
                    upTo = std::min<std::uint64_t>(upTo, std::uint64_t{k | pointMask} + 1);
                k += in.skipFiles(foldersOnly ? in.bufferEnd() : cursor.at,
                                  static_cast<std::uint32_t>(upTo - k));
                if (k == count)
                    break;
            }
            if (out.beforeRecord(k)) {
                out.finish(k, CatalogSearchEnd::Stopped);
                return;
            }
            // The receiver hears of progress at its progress points, with the
            // folder the search is in (when anyone listens): a path is made
            // for those few records only, not for every folder.
            if (marks && (k & pointMask) == 0 && m_ordinal != kNoOrdinal &&
                out.wantsFolderMark(m_pathVersion))
                out.folderMark(k, m_pathVersion, path());
            if (!in.next(r, beforeRefill)) {
                out.finish(k + 1, CatalogSearchEnd::Damaged,
                           {IoResult::Status::Damaged, in.damageMessage(file)});
                return;
            }
            if (moved) {
                cursor.at = r.header;
                moved = false;
            }

            const char* end = in.bufferEnd();
            const char* nameStart = r.name.data();
            const char* nameEnd = nameStart + r.name.size();
            if (r.kind == 0) {
                enterFolder(r.depth, r.name);
                if (m_matcher.checkName(nameStart, nameEnd, end, cursor))
                    out.folderRow(k, r.name, m_pathVersion, path(), m_ordinal);
            } else if (r.kind == 1 && !foldersOnly && r.placed) {
                // (A file before any folder has no place in the tree and is
                // dropped, as loading drops it; so are records of unknown kind.)
                if (m_matcher.checkName(nameStart, nameEnd, end, cursor))
                    out.fileRow(k, r.name, m_pathVersion, path(), r.size(), r.modified(), m_ordinal,
                                m_options.separators);
            }
        }
        out.finish(count, CatalogSearchEnd::Done);
    }

private:
    void enterFolder(std::uint32_t depth, std::string_view name)
    {
        m_depth = depth;
        m_names[m_depth] = name;
        m_pathLevels = std::min<std::size_t>(m_pathLevels, depth);
        ++m_ordinal;
        ++m_pathVersion;
        m_pathDirty = true;
    }

    // Folder names are views into the read buffer (no copy per folder);
    // before the buffer moves, the ones still in use are copied out.
    void keepFolderNames()
    {
        if (m_ordinal == kNoOrdinal)
            return;
        for (std::size_t i = 0; i <= m_depth; ++i) {
            if (m_names[i].data() != m_kept[i].data()) {
                m_kept[i].assign(m_names[i]);
                m_names[i] = m_kept[i];
            }
        }
    }

    // The names from the root down, each followed by the separator. Only
    // the levels below the last common ancestor are appended again: a search
    // with many rows asks for the path of nearly every folder it finds them in.
    std::string_view path()
    {
        if (m_pathDirty) {
            std::size_t level = m_pathLevels;
            if (level == 0) {
                m_path = m_names[0];
                m_separator = folderSeparator(m_path);
                m_levelEnds[0] = m_path.size();
                level = 1;
            } else {
                m_path.resize(m_levelEnds[level - 1]);
            }
            for (; level <= m_depth; ++level) {
                appendPathComponent(m_path, m_names[level], m_separator);
                m_levelEnds[level] = m_path.size();
            }
            m_pathLevels = m_depth + 1;
            if (m_path.empty() || m_path.back() != m_separator)
                m_path += m_separator;
            m_pathDirty = false;
        }
        return m_path;
    }

    const SearchOptions& m_options;
    NameMatcher m_matcher;
    CatalogHitWriter& m_out;

    // Folder names by level (a level byte allows depths 0-255); entries past
    // m_depth are stale. Sized once: the views may point into m_kept.
    std::vector<std::string_view> m_names = std::vector<std::string_view>(kMaxLevel + 1);
    std::vector<std::string> m_kept = std::vector<std::string>(kMaxLevel + 1);
    std::size_t m_depth = 0;
    std::uint32_t m_ordinal = kNoOrdinal;
    std::uint64_t m_pathVersion = 0;
    std::string m_path;
    bool m_pathDirty = true;
    // m_path holds the levels [0, m_pathLevels) of the current folder, each
    // ending at its m_levelEnds entry.
    std::size_t m_pathLevels = 0;
    std::vector<std::size_t> m_levelEnds = std::vector<std::size_t>(kMaxLevel + 1);
    char m_separator = '/';
};

// Turns chunks back into rows and observer calls on the calling thread, in
// the order and at the places the record-by-record search makes them.
class ChunkDelivery {
public:
    ChunkDelivery(const SearchOptions& options, const SearchRowSink& sink, SearchObserver* observer,
                  SearchOutcome& outcome)
        : m_sink(sink), m_observer(observer), m_outcome(outcome),
          m_zeroDate(dateText(0.0, options.separators))
    {
    }

    // False when the observer asked to stop; the rest of the chunk is dropped.
    bool deliver(const CatalogHitChunk& chunk, std::string_view caption, std::size_t index)
    {
        const auto& rows = chunk.rows;
        if (m_observer) {
            // Only the progress points and the rows are visited: the
            // observer hears nothing in between, so the records without a
            // row cost nothing here.
            const std::uint32_t step = CatalogHitWriter::progressStep(chunk.recordCount);
            const auto& marks = chunk.folders;
            std::size_t nextMark = 0;
            std::string_view folder;
            bool inFolder = false;
            std::uint64_t point = (std::uint64_t{chunk.firstRecord} + step - 1) / step * step;
            std::size_t nextRow = 0;
            for (;;) {
                const bool rowLeft = nextRow < rows.size();
                const bool pointLeft = point < chunk.endRecord;
                if (!rowLeft && !pointLeft)
                    break;
                const std::uint64_t k = rowLeft && (!pointLeft || rows[nextRow].record < point)
                                            ? rows[nextRow].record
                                            : point;
                if (k == point) {
                    m_observer->progress(static_cast<double>(k) * 100.0 / chunk.recordCount);
                    while (nextMark < marks.size() && marks[nextMark].record <= k) {
                        folder = chunk.textAt(marks[nextMark].path, marks[nextMark].pathSize);
                        inFolder = true;
                        ++nextMark;
                    }
                    if (inFolder)
                        m_observer->currentFolder(folder);
                    point += step;
                }
                if (m_observer->stopRequested())
                    return false;
                if (rowLeft && rows[nextRow].record == k)
                    emit(chunk, rows[nextRow++], caption, index);
            }
        } else {
            for (const CatalogHitChunk::Row& row : rows)
                emit(chunk, row, caption, index);
        }
        if (chunk.last &&
            (chunk.end == CatalogSearchEnd::Damaged || chunk.end == CatalogSearchEnd::Failed))
            m_outcome.problems.push_back({index, chunk.problem});
        if (chunk.last && chunk.unindexed)
            m_outcome.unindexed.push_back(index);
        return true;
    }

private:
    void emit(const CatalogHitChunk& chunk, const CatalogHitChunk::Row& hit,
              std::string_view caption, std::size_t index)
    {
        m_sink(searchRowOf(chunk, hit, caption, m_zeroDate, index));
    }

    const SearchRowSink& m_sink;
    SearchObserver* m_observer;
    SearchOutcome& m_outcome;
    std::string m_zeroDate;
};

// A pipe's data can be read only once and in order, and the list may name
// the same one twice: lists with a stream are searched on the calling thread.
bool anyStream(std::span<const CatalogSource> catalogs, CatalogInput accepted)
{
    if (accepted != CatalogInput::RegularFileOrStream)
        return false; // streams are refused when opened
    for (const CatalogSource& source : catalogs) {
        struct stat st {};
        if (::stat(source.path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
            return true;
    }
    return false;
}

SearchOutcome searchInTurn(std::span<const CatalogSource> catalogs, const SearchOptions& options,
                           const SearchRowSink& sink, SearchObserver* observer)
{
    SearchOutcome outcome;
    ChunkDelivery delivery(options, sink, observer, outcome);
    for (std::size_t i = 0; i < catalogs.size(); ++i) {
        const CatalogSource& source = catalogs[i];
        if (observer)
            observer->catalogStarted(i, source.caption);
        bool stopped = false;
        CatalogHitWriter out(
            [&](CatalogHitChunk& chunk) {
                if (!stopped && !delivery.deliver(chunk, source.caption, i))
                    stopped = true;
                return !stopped;
            },
            nullptr, observer != nullptr, options.rowTexts);
        searchCatalogFile(source.path, options, out);
        if (stopped) {
            outcome.stopped = true;
            break;
        }
    }
    return outcome;
}

// Workers take the catalogues in list order and search each into chunks;
// the calling thread delivers the chunks of one catalogue after another. How
// far the workers run ahead is bounded in catalogues and in buffered bytes,
// so a search with millions of hits does not hold them all at once.
class ParallelSearch {
public:
    ParallelSearch(std::span<const CatalogSource> catalogs, const SearchOptions& options,
                   const SearchRowSink& sink, SearchObserver* observer, std::size_t workers)
        : m_catalogs(catalogs), m_options(options), m_sink(sink), m_observer(observer),
          m_slots(catalogs.size()), m_workerCount(workers)
    {
    }

    SearchOutcome run()
    {
        SearchOutcome outcome;
        {
            std::vector<std::jthread> workers;
            // Ends the workers however delivery ends (done, stopped, or a sink
            // that throws) before the slots they write to go away.
            struct Ender {
                ParallelSearch& search;
                std::vector<std::jthread>& threads;
                ~Ender()
                {
                    search.stopWorkers();
                    threads.clear();
                }
            } ender{*this, workers};
            try {
                for (std::size_t w = 0; w < m_workerCount; ++w)
                    workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // Fewer threads than asked (a process limit): the ones
                // started do the work; with none, the calling thread does.
                if (workers.empty())
                    return searchInTurn(m_catalogs, m_options, m_sink, m_observer);
            }
            deliverAll(outcome);
        }
        if (m_error)
            std::rethrow_exception(m_error);
        return outcome;
    }

private:
    struct Slot {
        std::deque<CatalogHitChunk> chunks;
        std::size_t bytes = 0;
    };

    // A worker may hold this much undelivered per catalogue, and all of them
    // together this much; the catalogue being delivered never waits on the
    // total, so the search always moves on. Within the total, workers run up
    // to kMostAhead catalogues ahead: the calling thread may wait for the
    // processor (a busy machine), and finds many catalogues ready when it runs.
    static constexpr std::size_t kSlotBytes = std::size_t{2} << 20;
    static constexpr std::size_t kTotalBytes = std::size_t{8} << 20;
    static constexpr std::size_t kMostAhead = 64;
    // How often the calling thread polls the observer while it waits, so the
    // window stays live and Stop acts during a slow read.
    static constexpr auto kPollInterval = std::chrono::milliseconds(10);

    void stopWorkers()
    {
        std::lock_guard lock(m_mutex);
        m_stop.store(true, std::memory_order_relaxed);
        m_workerWake.notify_all();
    }

    void work()
    {
        try {
            for (;;) {
                std::size_t i;
                {
                    std::unique_lock lock(m_mutex);
                    m_workerWake.wait(lock, [&] {
                        return m_stop.load(std::memory_order_relaxed) ||
                               m_nextClaim >= m_catalogs.size() || m_nextClaim <= m_delivering ||
                               (m_nextClaim <= m_delivering + kMostAhead &&
                                m_buffered < kTotalBytes);
                    });
                    if (m_stop.load(std::memory_order_relaxed) || m_nextClaim >= m_catalogs.size())
                        return;
                    i = m_nextClaim++;
                }
                CatalogHitWriter out(
                    [this, i](CatalogHitChunk& chunk) { return store(i, std::move(chunk)); },
                    &m_stop, m_observer != nullptr, m_options.rowTexts);
                searchCatalogFile(m_catalogs[i].path, m_options, out);
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            if (!m_error)
                m_error = std::current_exception();
            m_stop.store(true, std::memory_order_relaxed);
            m_workerWake.notify_all();
            m_deliveryWake.notify_all();
        }
    }

    // Queues a chunk, then waits while the catalogue holds too much ahead of
    // delivery. False when the search is ending.
    bool store(std::size_t i, CatalogHitChunk&& chunk)
    {
        std::unique_lock lock(m_mutex);
        if (m_stop.load(std::memory_order_relaxed))
            return false;
        Slot& slot = m_slots[i];
        const std::size_t bytes = chunk.bytesHeld() + sizeof(CatalogHitChunk);
        slot.bytes += bytes;
        m_buffered += bytes;
        slot.chunks.push_back(std::move(chunk));
        if (i == m_delivering)
            m_deliveryWake.notify_one();
        m_workerWake.wait(lock, [&] {
            return m_stop.load(std::memory_order_relaxed) ||
                   (slot.bytes < kSlotBytes && (i == m_delivering || m_buffered < kTotalBytes));
        });
        return !m_stop.load(std::memory_order_relaxed);
    }

    void deliverAll(SearchOutcome& outcome)
    {
        ChunkDelivery delivery(m_options, m_sink, m_observer, outcome);
        for (std::size_t i = 0; i < m_catalogs.size(); ++i) {
            const CatalogSource& source = m_catalogs[i];
            if (m_observer)
                m_observer->catalogStarted(i, source.caption);
            {
                std::lock_guard lock(m_mutex);
                m_delivering = i;
                m_workerWake.notify_all();
            }
            for (;;) {
                CatalogHitChunk chunk;
                if (!take(i, chunk)) {
                    outcome.stopped = !m_error;
                    return;
                }
                if (!delivery.deliver(chunk, source.caption, i)) {
                    outcome.stopped = true;
                    return;
                }
                if (chunk.last)
                    break;
            }
        }
    }

    // The next chunk of catalogue i; false when the search is to end (the
    // observer asked to stop while waiting, or a worker failed).
    bool take(std::size_t i, CatalogHitChunk& chunk)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[i];
        while (slot.chunks.empty()) {
            if (m_error)
                return false;
            if (m_deliveryWake.wait_for(lock, kPollInterval) == std::cv_status::timeout &&
                slot.chunks.empty() && m_observer) {
                lock.unlock();
                const bool stop = m_observer->stopRequestedWhileWaiting();
                lock.lock();
                if (stop)
                    return false;
            }
        }
        chunk = std::move(slot.chunks.front());
        slot.chunks.pop_front();
        const std::size_t bytes = chunk.bytesHeld() + sizeof(CatalogHitChunk);
        slot.bytes -= bytes;
        m_buffered -= bytes;
        m_workerWake.notify_all();
        return true;
    }

    std::span<const CatalogSource> m_catalogs;
    const SearchOptions& m_options;
    const SearchRowSink& m_sink;
    SearchObserver* m_observer;

    std::mutex m_mutex;
    std::condition_variable m_workerWake;
    std::condition_variable m_deliveryWake;
    std::vector<Slot> m_slots;
    std::size_t m_workerCount;
    std::size_t m_nextClaim = 0;
    std::size_t m_delivering = 0;
    std::size_t m_buffered = 0;
    std::atomic<bool> m_stop{false};
    std::exception_ptr m_error;
};

} // namespace

SearchRow searchRowOf(const CatalogHitChunk& chunk, const CatalogHitChunk::Row& hit,
                      std::string_view caption, std::string_view zeroDate,
                      std::size_t catalogIndex)
{
    SearchRow row;
    row.name = chunk.textAt(hit.text, hit.nameSize);
    row.folder = chunk.textAt(hit.path, hit.pathSize);
    row.catalog = caption;
    if (hit.isFolder) {
        row.sizeText = kFolderSizeText;
        row.modifiedText = zeroDate;
    } else {
        row.sizeText = chunk.textAt(hit.text + hit.nameSize, hit.sizeTextSize);
        row.modifiedText =
            chunk.textAt(hit.text + hit.nameSize + hit.sizeTextSize, hit.dateTextSize);
    }
    row.size = hit.size;
    row.modified = hit.modified;
    row.isFolder = hit.isFolder;
    row.folderHasControls = hit.pathHasControls;
    row.folderIndex = hit.folderIndex;
    row.catalogIndex = catalogIndex;
    return row;
}

std::size_t searchThreadCount(const SearchOptions& options)
{
    if (options.threads != 0)
        return options.threads;
    return std::min<std::size_t>(usableProcessors(), kMaxSearchThreads);
}

void searchCatalogFile(const std::string& path, const SearchOptions& options, CatalogHitWriter& out)
{
    if (!options.nameIndexFolder.empty()) {
        switch (answerFromNameIndex(path, options, out)) {
        case IndexAnswer::Written:
            return;
        case IndexAnswer::Rebuild:
            out.markUnindexed();
            break;
        case IndexAnswer::Scan:
            break;
        }
    }
    CatalogScan(options, out).run(path);
}

SearchOutcome searchAllCatalogs(std::span<const CatalogSource> catalogs,
                                const SearchOptions& options, const SearchRowSink& sink,
                                SearchObserver* observer)
{
    const std::size_t workers = std::min(searchThreadCount(options), catalogs.size());
    if (workers <= 1 || anyStream(catalogs, options.accepted))
        return searchInTurn(catalogs, options, sink, observer);
    return ParallelSearch(catalogs, options, sink, observer, workers).run();
}

bool searchFolderTree(const Catalog& catalog, std::uint32_t startFolder,
                      const SearchOptions& options, std::string_view caption,
                      const SearchRowSink& sink, SearchObserver* observer, std::size_t catalogIndex)
{
    if (startFolder >= catalog.folders().size())
        return true;
    NameMatcher matcher(options.text, options.caseSensitive);
    RowMaker rows(options, sink);

    // Pre-order position of every node: the index Goto turns back into a node.
    const std::vector<std::uint32_t> absolute = catalog.treePositions();
    std::string path;
    return walkSubtree(catalog, startFolder, path,
                       [&](std::uint32_t folder, const CatalogFolderNode& node) {
                           if (observer && observer->stopRequested())
                               return SubtreeStep::Stop;
                           const std::uint32_t index = absolute[folder];
                           if (matcher.matches(node.name()))
                               rows.folder(node.name(), path, caption, index, catalogIndex);
                           if (observer)
                               observer->currentFolder(path);
                           if (!options.foldersOnly) {
                               for (const CatalogFileRecord& rec : catalog.filesOf(folder))
                                   if (matcher.matches(rec.name()))
                                       rows.file(rec.name(), path, caption, rec.size,
                                                 rec.modified, index, catalogIndex);
                           }
                           return options.includeSubFolders ? SubtreeStep::Descend
                                                            : SubtreeStep::SkipChildren;
                       });
}

} // namespace ocat
