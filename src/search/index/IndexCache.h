#pragma once

#include "catalog/CatalogFile.h"
#include "search/SearchEngine.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace ocat {

// The folder holding the name indexes: $XDG_CACHE_HOME/orvane-catalog/index,
// or ~/.cache/orvane-catalog/index when that variable is unset or not an
// absolute path. The same for the GUI and ocat.
std::string nameIndexFolder();

// The index file of a catalogue (by its canonical path) in folder; "" when
// the catalogue cannot be resolved.
std::string nameIndexPathFor(const std::string& catalogPath, const std::string& folder);

// Builds the index of a catalogue into folder (created when missing),
// replacing any earlier one. Damaged: the catalogue is damaged and gets no
// index (it is always scanned, so its damage is reported). Failed: it could
// not be read or the index not written; message says why.
// stop, when given, ends the build early (set from another thread): no index
// is written then.
IoResult buildNameIndex(const std::string& catalogPath, const std::string& folder,
                        const std::atomic<bool>* stop = nullptr);

// Builds the indexes of several catalogues, on up to `threads` threads at
// once (0: one per processor; never more than kMaxSearchThreads), the
// calling thread among them. The results come in the order of paths;
// built(i, result), when given, hears of each as it ends, on any of the
// threads but never two at once.
std::vector<IoResult> buildNameIndexes(
    std::span<const std::string> paths, const std::string& folder, std::size_t threads = 0,
    const std::function<void(std::size_t, const IoResult&)>& built = {});

// What a prune did.
struct PruneOutcome {
    std::size_t removed = 0;
    std::size_t kept = 0;
    bool finished = true; // false: the time ran out before every index was seen
};

// Removes the indexes in folder that no search will use again: unreadable or
// damaged ones and those of another version; one under a name that is not
// its catalogue's; one whose catalogue changed since (any search would
// rebuild it); one whose catalogue is gone from a folder that still exists
// (deleted or renamed). An index whose catalogue's folder is gone too (a disc
// or drive not mounted now) is kept for missingGraceDays after it was built.
// Temporaries a killed build left (an index's name made into a temporary
// one) are removed when no build holds them; other files not named like an
// index are never touched. Stops after budgetMs
// milliseconds when that is not 0 (the next prune carries on).
PruneOutcome pruneNameIndexes(const std::string& folder, unsigned budgetMs = 0,
                              unsigned missingGraceDays = 30);

// Prunes (within a quarter of a second) when the last prune of folder is a
// day old or more; otherwise does nothing but look at the date it left.
void pruneNameIndexesWhenDue(const std::string& folder);

// Refreshes indexes after the program saves a catalogue, on a thread of its
// own (started with the first refresh), so that a save never waits for the
// index. Destroying it (quitting) forgets the refreshes not started and
// stops the one under way, whose temporary file is dropped: an index is only
// ever replaced whole, so nothing half written is left.
class NameIndexRefresher {
public:
    // Builds the index of a catalogue into the cache folder, ending early
    // once stop is set; by default buildNameIndex.
    using Build = std::function<IoResult(const std::string& catalogPath, const std::string& folder,
                                         const std::atomic<bool>& stop)>;
    explicit NameIndexRefresher(std::string folder = nameIndexFolder(), Build build = {});
    ~NameIndexRefresher();
    NameIndexRefresher(const NameIndexRefresher&) = delete;
    NameIndexRefresher& operator=(const NameIndexRefresher&) = delete;

    // Asks for the catalogue's index to be built again; returns at once. A
    // cache that cannot be written is no error of the save: nothing is
    // reported, and the next search scans the catalogue and builds it.
    void refresh(const std::string& catalogPath);
    // Returns once every refresh asked for so far has ended.
    void waitUntilIdle();

private:
    void run();

    const std::string m_folder;
    Build m_build;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_queue;
    bool m_working = false;
    bool m_stopping = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// When the index answers: WhenFaster leaves to the scan the texts that may
// lie in many blocks (under 3 bytes, or in over an eighth of the blocks of a
// catalogue large enough for signatures), whose rows cost the same either
// way and which the scan finds in one pass.
enum class IndexUse { WhenFaster, Always };

// How the index took the search of one catalogue.
enum class IndexAnswer {
    Written, // through out, to its finish: Done or Stopped (every record
             // the rows need is read before the first one goes out)
    Scan,    // nothing written: the index cannot answer this text; scan
    Rebuild, // nothing written: no fresh, intact index; scan, then build one
};

// Answers the search of the catalogue at path from its index in
// options.nameIndexFolder, through out as searchCatalogFile does: the same
// rows in the same order as the scan, beforeRecord() before each. Safe on
// any thread: every call opens and checks the index on its own.
IndexAnswer answerFromNameIndex(const std::string& path, const SearchOptions& options,
                                CatalogHitWriter& out, IndexUse use = IndexUse::WhenFaster);

// The same answer as rows for a sink, on the calling thread (searching as
// the user types, tests).
struct IndexedSearchResult {
    enum class Status {
        Answered, // every row was delivered from the index
        Scan,     // nothing delivered: the index cannot answer this text; scan
        Rebuild,  // nothing delivered: no fresh, intact index; scan, then build one
        Failed,   // rows were delivered, then the catalogue changed under the search
    };
    Status status = Status::Scan;
    IoResult problem; // with Failed
};
IndexedSearchResult searchWithNameIndex(const CatalogSource& source, std::size_t catalogIndex,
                                        const SearchOptions& options, const SearchRowSink& sink,
                                        IndexUse use = IndexUse::WhenFaster);

} // namespace ocat
