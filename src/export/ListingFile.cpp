#include "Listing.h"

#include "ListingWriter.h"
#include "catalog/FileDescriptor.h"
#include "catalog/RecordReader.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ocat {

namespace {

using listing::ListingWriter;
using listing::TextBlock;
using Resume = RecordReader::Resume;

constexpr std::size_t kReadBlock = std::size_t{1} << 18;
// What ListingWriter::setNamesPadded asks after each name.
constexpr std::size_t kNamePadding = 32;

// Keeps the path of the current folder as Catalog::folderPath writes it.
class PathTracker {
public:
    void enter(std::size_t depth, std::string_view name, std::string& path)
    {
        if (depth == 0) {
            path.assign(name);
            m_sep = folderSeparator(name);
        } else {
            path.resize(m_ends[depth - 1]);
            appendPathComponent(path, name, m_sep);
        }
        m_ends[depth] = path.size();
    }
    char separator() const { return m_sep; }

    // What carrying on below a folder at the given depth needs.
    void save(std::size_t depth, std::vector<std::size_t>& ends, char& sep) const
    {
        ends.assign(m_ends, m_ends + depth + 1);
        sep = m_sep;
    }
    void restore(const std::vector<std::size_t>& ends, char sep)
    {
        std::copy(ends.begin(), ends.end(), m_ends);
        m_sep = sep;
    }

private:
    std::size_t m_ends[kMaxLevel + 1] = {};
    char m_sep = '/';
};

// Where a part of the listing starts: the reader's and the listing's state
// before one record.
struct Cut {
    Resume at;
    std::uint32_t folders = 0; // folder records before it
    // Kept for lines with full paths only: the current folder's path and
    // where each of its levels ends.
    std::string path;
    std::vector<std::size_t> ends;
    char separator = '/';
};

// A folder the listing may start at, with where its subtree ends.
struct Start {
    bool found = false;
    Cut cut;
    std::size_t depth = 0;
    bool ended = false;
    Resume end; // before the first folder outside its subtree
};

// The listed records in parts of about partBytes of the file: part i runs
// from cuts[i] to cuts[i + 1], the last one to end.
struct Plan {
    std::vector<Cut> cuts;
    Resume end;

    const Resume& endOf(std::size_t part) const
    {
        return part + 1 < cuts.size() ? cuts[part + 1].at : end;
    }
};

// One thread's means of listing parts.
struct PartMaker {
    PartMaker(const ListingOptions& options, ListingSink* sink) : writer(options, sink)
    {
        writer.setNamesPadded(true);
    }
    ListingWriter writer;
    PathTracker paths;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
};

// Makes the lines of the records from cut to end, calling
// folderStarted(ordinal) for each listed folder. Returns how many records
// it read: fewer than there are when the file no longer holds them all
// (it changed since the first pass).
template <class FolderStarted>
std::uint32_t listPart(int fd, const Cut& cut, const Resume& end, const ListingOptions& o,
                       PartMaker& maker, FolderStarted&& folderStarted)
{
    const auto bytes = static_cast<std::size_t>(end.offset - cut.at.offset);
    if (maker.capacity < bytes) {
        maker.capacity = std::max(bytes, o.partBytes);
        // Names are followed by readable bytes, also the last one.
        maker.buffer = std::make_unique_for_overwrite<char[]>(maker.capacity + kNamePadding);
    }
    const std::size_t got = readAt(fd, maker.buffer.get(), bytes, cut.at.offset);
    RecordReader in(maker.buffer.get(), got, cut.at);

    ListingWriter& writer = maker.writer;
    if (o.fullPaths) {
        maker.paths.restore(cut.ends, cut.separator);
        writer.path() = cut.path;
        writer.setSeparator(cut.separator);
    }
    std::uint32_t ordinal = cut.folders - 1; // of the current folder
    std::size_t depth = cut.at.depth;
    const auto limit = static_cast<std::size_t>(o.levelLimit);
    bool listed = o.levelLimit < 0 || depth <= limit;
    const std::uint32_t count = cut.at.left - end.left;
    CatalogRecord r;
    std::uint32_t done = 0;
    for (; done < count && in.next(r); ++done) {
        if (r.kind == 0) {
            ++ordinal;
            depth = r.depth;
            if (o.fullPaths) {
                maker.paths.enter(depth, r.name, writer.path());
                writer.setSeparator(maker.paths.separator());
            }
            listed = o.levelLimit < 0 || depth <= limit;
            if (listed) {
                folderStarted(ordinal);
                if (o.showFolders)
                    writer.folderLine(r.name, static_cast<unsigned>(depth));
            }
        } else if (r.kind == 1 && listed && o.showFiles) {
            writer.fileLine(static_cast<unsigned>(depth), r.name, r.size(), r.modified());
        }
    }
    return done;
}

// How far the listing went: every record, or up to where the file ended
// (`unread` records short).
struct Reached {
    bool whole = true;
    std::uint32_t unread = 0;
};

Reached listInOrder(int fd, const Plan& plan, const ListingOptions& o, ListingSink& sink)
{
    PartMaker maker(o, &sink);
    Reached reached;
    for (std::size_t part = 0; part < plan.cuts.size(); ++part) {
        const Cut& cut = plan.cuts[part];
        const Resume& end = plan.endOf(part);
        std::uint32_t records =
            listPart(fd, cut, end, o, maker, [&](std::uint32_t f) { sink.folderStarted(f); });
        if (records < cut.at.left - end.left) {
            reached = {false, cut.at.left - records};
            break;
        }
    }
    maker.writer.flush();
    return reached;
}

// Parts made on several threads and written in order by the calling thread,
// which makes parts too while the next one to write is not ready; when the
// sink allows it, a helper that has just made the next part writes it (and
// those ready after it) itself, while its lines are still in its
// processor's cache: the kernel's copy of lines made on another processor
// took about half as long again. One thread writes at a time. Parts can
// be added while the first pass still runs (the helpers start on them at
// once); nothing is written before finish() unless the sink can take the
// lines back (writeEarly). The lines waiting to be
// written stay under ListingOptions::heldBytes (and kHeldParts parts), so
// memory stays bounded however big the file.
class ParallelListing {
public:
    // writeEarly: parts may be written before finish(), while the first pass
    // still runs (the sink can take them back if it fails).
    ParallelListing(int fd, const ListingOptions& o, ListingSink& sink, unsigned threads,
                    bool writeEarly = false)
        : m_fd(fd), m_o(o), m_sink(sink), m_anyThread(sink.callableFromAnyThread()),
          m_threads(threads), m_slots(kHeldParts), m_writable(writeEarly && m_anyThread)
    {
        for (unsigned i = 0; i < threads; ++i)
            m_makers.push_back(std::make_unique<PartMaker>(o, nullptr));
        for (unsigned i = 1; i < threads; ++i)
            m_helpers.emplace_back([this, i] { helperLoop(*m_makers[i]); });
    }
    ParallelListing(const ParallelListing&) = delete;
    ParallelListing& operator=(const ParallelListing&) = delete;
    ~ParallelListing()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_helpers)
            t.join();
    }

    void addCut(Cut cut)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cuts.push_back(std::move(cut));
        }
        m_changed.notify_all();
    }

    // The last part ends at end: writes every part, in order.
    Reached finish(const Resume& end)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_end = end;
        m_final = true;
        m_writable = true;
        m_changed.notify_all();
        while (m_nextWrite < m_cuts.size() && !m_ended && !m_error) {
            if (!m_writing && m_slots[m_nextWrite % kHeldParts].ready)
                writeReady(lock);
            else if (canStart())
                makeNext(*m_makers[0], lock);
            else
                m_changed.wait(lock);
        }
        while (m_writing)
            m_changed.wait(lock);
        if (m_error)
            std::rethrow_exception(m_error);
        return m_reached;
    }

private:
    static constexpr std::size_t kHeldParts = 64;

    struct Done {
        bool ready = false;
        TextBlock text;
        std::vector<std::uint32_t> folders;
        std::uint32_t unread = 0; // records of the part the file no longer held
    };

    // Writes the next part and those ready after it, in order, holding the
    // right to write. Called and returns with the lock held; writes unlocked.
    void writeReady(std::unique_lock<std::mutex>& lock)
    {
        m_writing = true;
        while (m_nextWrite < m_cuts.size() && !m_ended && !m_error && !m_stop) {
            Done& next = m_slots[m_nextWrite % kHeldParts];
            if (!next.ready)
                break;
            Done done = std::move(next);
            next.ready = false;
            m_heldBytes -= done.text.size;
            lock.unlock();
            try {
                for (std::uint32_t f : done.folders)
                    m_sink.folderStarted(f);
                m_sink.write(done.text.text());
            } catch (...) {
                lock.lock();
                m_error = std::current_exception();
                break;
            }
            lock.lock();
            m_spare.push_back(std::move(done.text));
            ++m_nextWrite;
            if (done.unread > 0) {
                // The file ended in this part: nothing after it is written.
                m_reached = {false, done.unread};
                m_ended = true;
            }
            m_changed.notify_all();
        }
        m_writing = false;
        m_changed.notify_all();
    }

    // A part can be made once the next one's cut (or the end) is known.
    bool canStart() const
    {
        const std::size_t part = m_nextMake;
        const bool bounded = part + 1 < m_cuts.size() || (m_final && part < m_cuts.size());
        if (!bounded || part >= m_nextWrite + kHeldParts)
            return false;
        // Two parts per thread are always allowed, so all keep busy.
        return part < m_nextWrite + 2 * m_threads || m_heldBytes < m_o.heldBytes;
    }

    void helperLoop(PartMaker& maker)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop && !m_error && !m_ended && !(m_final && m_nextMake >= m_cuts.size())) {
            if (canStart())
                makeNext(maker, lock);
            else
                m_changed.wait(lock);
        }
    }

    // Called and returns with the lock held; makes the part unlocked.
    void makeNext(PartMaker& maker, std::unique_lock<std::mutex>& lock)
    {
        const std::size_t part = m_nextMake++;
        // Copies: the first pass may add cuts meanwhile.
        const Cut cut = m_cuts[part];
        const Resume end = part + 1 < m_cuts.size() ? m_cuts[part + 1].at : m_end;
        TextBlock block;
        if (!m_spare.empty()) {
            block = std::move(m_spare.back());
            m_spare.pop_back();
        }
        lock.unlock();
        Done done;
        try {
            const std::uint32_t records = listPart(
                m_fd, cut, end, m_o, maker, [&](std::uint32_t f) { done.folders.push_back(f); });
            done.unread = records < cut.at.left - end.left ? cut.at.left - records : 0;
            done.text = maker.writer.take(std::move(block));
        } catch (...) {
            lock.lock();
            m_error = std::current_exception();
            m_changed.notify_all();
            return;
        }
        lock.lock();
        done.ready = true;
        m_heldBytes += done.text.size;
        m_slots[part % kHeldParts] = std::move(done);
        m_changed.notify_all();
        if (m_anyThread && m_writable && !m_writing && !m_stop && part == m_nextWrite &&
            &maker != m_makers.front().get())
            writeReady(lock);
    }

    const int m_fd;
    const ListingOptions& m_o;
    ListingSink& m_sink;
    const bool m_anyThread; // helpers may write
    std::vector<std::unique_ptr<PartMaker>> m_makers;
    std::vector<std::thread> m_helpers;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Cut> m_cuts;
    Resume m_end;
    bool m_final = false;
    std::size_t m_nextMake = 0;
    std::size_t m_nextWrite = 0;
    const std::size_t m_threads;
    std::vector<Done> m_slots;   // part i waits in slot i % kHeldParts
    std::size_t m_heldBytes = 0; // lines of the parts made and not written
    std::vector<TextBlock> m_spare;
    bool m_stop = false;
    bool m_writable;        // parts may be written: the first pass has ended, or writing early
    bool m_writing = false; // a thread is writing
    bool m_ended = false;   // the file ended early: nothing more is written
    Reached m_reached;
    std::exception_ptr m_error;
};

} // namespace

FileListing listCatalogFile(const std::string& path, const std::string* startPath,
                            const ListingOptions& options, ListingSink& sink)
{
    FileListing result;
    const bool wantStart = startPath != nullptr;
    std::string_view trimmed;
    if (wantStart) {
        trimmed = *startPath;
        if (trimmed.size() >= 2 && (trimmed.back() == '/' || trimmed.back() == '\\'))
            trimmed.remove_suffix(1);
    }

    // A pipe cannot be read twice: the caller loads it. Not even opened
    // here, since a FIFO's writer would be cut off when it is closed again.
    struct stat st {};
    if (options.accepted == CatalogInput::RegularFileOrStream && ::stat(path.c_str(), &st) == 0 &&
        (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        result.status = FileListing::Status::NotInTreeOrder;
        return result;
    }
    OpenedCatalogFile file = openCatalogFile(path, options.accepted);
    if (file.error.failed()) {
        result.io = file.error;
        return result;
    }
    if (!file.regular) {
        result.status = FileListing::Status::NotInTreeOrder;
        return result;
    }
    // The second pass reads the very file the first one checked.
    FileDescriptor again(::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!again.valid()) {
        result.io = IoResult::failure(cannotOpenMessage(path));
        return result;
    }

    // First pass: are sibling folders in the order loading sorts them into,
    // which folder is the start, where does its subtree end, and where can
    // the second pass be cut into parts? When the start is the first folder,
    // other threads make the parts as the cuts come; they are written only
    // once the whole file has been checked.
    const std::size_t partBytes = std::max<std::size_t>(options.partBytes, 1);
    const unsigned threads = std::max(options.threads, 1u);
    std::unique_ptr<ParallelListing> early;
    // Lines made during the check are written at once to a sink that can
    // take them back (a regular file), rather than held: holding them took
    // megabytes of new memory and wrote them later from another processor.
    bool mayTakeBack = false;
    if (threads > 1 && !wantStart) {
        mayTakeBack = sink.callableFromAnyThread() && sink.canTakeBackFromHere();
        early = std::make_unique<ParallelListing>(again.get(), options, sink, threads, mayTakeBack);
    }
    // Out of order: whatever was written early goes (the caller lists the
    // loaded catalogue instead).
    auto refuse = [&] {
        early.reset();
        if (mayTakeBack)
            sink.takeBack();
        result.status = FileListing::Status::NotInTreeOrder;
        return result;
    };
    Start exact, near; // near: the start path without its trailing separator
    Plan plan;
    std::uint32_t recordCount = 0;
    {
        RecordReader in(std::move(file), kReadBlock);
        // The last folder name at each depth, for the order check: a view
        // into the reader's block, copied out only when the block is
        // refilled rather than for every folder.
        std::vector<std::string_view> previous(kMaxLevel + 1);
        std::vector<std::string> kept(kMaxLevel + 1);
        std::vector<bool> viewsBlock(kMaxLevel + 1, false);
        std::vector<std::uint32_t> inBlock;
        auto keepPrevious = [&] {
            for (std::uint32_t d : inBlock) {
                kept[d].assign(previous[d]);
                previous[d] = kept[d];
                viewsBlock[d] = false;
            }
            inBlock.clear();
        };
        std::vector<bool> hasPrevious(kMaxLevel + 2, false);
        const bool trackPaths = wantStart || options.fullPaths;
        PathTracker paths;
        std::string current;
        std::uint32_t folders = 0;
        std::uint64_t nextCut = 0;
        auto cutAt = [&](const Resume& before, std::size_t depth) {
            Cut cut{before, folders, {}, {}, '/'};
            if (options.fullPaths) {
                cut.path = current;
                paths.save(depth, cut.ends, cut.separator);
            }
            return cut;
        };
        // With a start path, all cuts are kept and the start's picked
        // later; without, only those of the first folder's subtree.
        auto addCut = [&](Cut cut) {
            if (early)
                early->addCut(std::move(cut));
            else
                plan.cuts.push_back(std::move(cut));
        };
        auto found = [&](Start& s, const Resume& before, std::size_t depth) {
            s.found = true;
            s.cut = cutAt(before, depth);
            s.depth = depth;
            if (!wantStart)
                addCut(s.cut);
        };
        CatalogRecord r;
        if (in.readHeader(nullptr)) {
            recordCount = in.recordCount();
            // Where the reader stands before each record, kept up here as
            // it moves rather than asked for every record.
            Resume before = in.resumePoint();
            for (;; before = {before.offset + kRecordHeaderBytes + r.name.size(), before.left - 1,
                              r.depth, r.placed}) {
                // Only folders are checked: the files before the next cut
                // are stepped over in one tight loop.
                if (before.anyFolder && nextCut > before.offset) {
                    const auto buffered =
                        static_cast<std::uint64_t>(in.bufferEnd() - in.position());
                    const std::uint64_t ahead = nextCut - before.offset;
                    const char* limit = ahead < buffered
                                            ? in.position() + static_cast<std::size_t>(ahead)
                                            : in.bufferEnd();
                    if (in.skipFiles(limit, before.left) > 0)
                        before = in.resumePoint();
                }
                if (!in.next(r, keepPrevious))
                    break;
                const std::size_t d = r.depth;
                if (r.kind == 0) {
                    for (Start* s : {&exact, &near}) {
                        if (s->found && !s->ended && d <= s->depth) {
                            s->ended = true;
                            s->end = before;
                        }
                    }
                }
                // Parts start a part's length after the first folder, and
                // then every part's length or so.
                if (!before.anyFolder) {
                    nextCut = before.offset + partBytes;
                } else if (before.offset >= nextCut) {
                    if (wantStart || !exact.ended)
                        addCut(cutAt(before, before.depth));
                    nextCut = before.offset + partBytes;
                }
                if (r.kind != 0)
                    continue;
                if (hasPrevious[d] && collate(previous[d], r.name) > 0)
                    return refuse();
                previous[d] = r.name;
                if (!viewsBlock[d]) {
                    viewsBlock[d] = true;
                    inBlock.push_back(static_cast<std::uint32_t>(d));
                }
                hasPrevious[d] = true;
                hasPrevious[d + 1] = false; // a new parent: its children start afresh
                if (trackPaths)
                    paths.enter(d, r.name, current);
                if (!wantStart) {
                    if (!exact.found)
                        found(exact, before, d);
                } else {
                    if (!exact.found && current == *startPath)
                        found(exact, before, d);
                    if (!near.found && current == trimmed)
                        found(near, before, d);
                }
                ++folders;
            }
        }
        plan.end = in.resumePoint();
        if (in.damaged())
            result.io = {IoResult::Status::Damaged, in.damageMessage(path)};
    }
    const Start& start = exact.found ? exact : near;
    if (!start.found) {
        if (wantStart)
            result.status = FileListing::Status::NoSuchFolder;
        return result;
    }
    if (start.ended)
        plan.end = start.end;

    // Second pass: the lines, in file order, which is the tree's order.
    Reached reached;
    if (early) {
        reached = early->finish(plan.end);
    } else {
        if (wantStart) {
            std::erase_if(plan.cuts, [&](const Cut& c) {
                return c.at.offset <= start.cut.at.offset || c.at.offset >= plan.end.offset;
            });
            plan.cuts.insert(plan.cuts.begin(), start.cut);
        }
        if (threads > 1 && plan.cuts.size() > 1) {
            ParallelListing listing(
                again.get(), options, sink,
                static_cast<unsigned>(std::min<std::size_t>(threads, plan.cuts.size())));
            for (Cut& cut : plan.cuts)
                listing.addCut(std::move(cut));
            reached = listing.finish(plan.end);
        } else {
            reached = listInOrder(again.get(), plan, options, sink);
        }
    }
    if (!reached.whole) {
        // The file lost records since the first pass.
        result.io = {IoResult::Status::Damaged,
                     damagedMessage(path, recordCount - reached.unread, recordCount)};
    }
    return result;
}

} // namespace ocat
