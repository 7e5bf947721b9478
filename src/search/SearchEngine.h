#pragma once

#include "catalog/Catalog.h"
#include "catalog/CatalogFile.h"
#include "catalog/Progress.h"
#include "catalog/TextFormat.h"
#include "search/CatalogHits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ocat {

struct SearchOptions {
    std::string text; // searched as given: a text of blanks is searched for
    bool caseSensitive = false;
    bool foldersOnly = false;      // file names are not tested
    bool includeSubFolders = true; // loaded-catalogue search only
    LocaleSeparators separators;   // for the Size and Modified texts
    // False leaves the Size and Modified texts of file rows empty, for a
    // receiver that keeps the typed values and formats only what it shows
    // (the results list): most rows are never shown.
    bool rowTexts = true;
    // All-catalogue search: the GUI reads regular files only, the command
    // line also pipes.
    CatalogInput accepted = CatalogInput::RegularFile;
    // All-catalogue search: how many threads search catalogues side by side.
    // 0 picks one per processor (at most kMaxSearchThreads); 1 searches on
    // the calling thread alone, one catalogue after another.
    unsigned threads = 0;
    // All-catalogue search: the folder of the name indexes (nameIndexFolder()),
    // or "" to scan every catalogue. A catalogue with a fresh index is answered
    // from it; the others are scanned and listed in SearchOutcome::unindexed.
    std::string nameIndexFolder;
};

inline constexpr unsigned kMaxSearchThreads = 8;

// One hit. The views are valid only during the sink call (the engine reuses
// its buffers); a receiver that keeps rows copies them.
struct SearchRow {
    std::string_view name;
    std::string_view folder;       // Folder column (see the two searches for its form)
    std::string_view catalog;      // Catalog column: the caption the caller gave
    std::string_view sizeText;     // size text, or "Folder" for a folder row
    std::string_view modifiedText; // date text; the zero date for a folder row
    double size = 0;               // typed keys for sorting (0 for folders)
    double modified = 0;
    bool isFolder = false;
    // Whether the Folder text holds a control character, where the search
    // already knows (it checks each folder's path once, not every row's).
    std::optional<bool> folderHasControls;
    // Pre-order index of the row's folder (a file's: the folder holding it) in
    // its catalogue's tree, the root being 0: what Goto turns back into a node.
    std::uint32_t folderIndex = 0;
    std::size_t catalogIndex = 0; // position of the catalogue in the caller's list
};

using SearchRowSink = std::function<void(const SearchRow&)>;

// Progress of a search. stopRequested() is polled before every row and at
// every progress point (all catalogues) or before every folder (loaded
// catalogue); the search ends there.
class SearchObserver : public ProgressObserver {
public:
    // A catalogue of the list is about to be read.
    virtual void catalogStarted(std::size_t index, std::string_view caption)
    {
        (void)index;
        (void)caption;
    }
    // The folder being searched, at the update points: with every progress()
    // call of the all-catalogue search, at every folder of the loaded one.
    virtual void currentFolder(std::string_view path) { (void)path; }
    // Polled instead of stopRequested() about every 10 ms while the search
    // waits for a catalogue another thread is still reading (a slow disk): an
    // observer that looks at the clock only every few polls should look now.
    virtual bool stopRequestedWhileWaiting() const { return stopRequested(); }
};

// One entry of the list of open catalogues.
struct CatalogSource {
    std::string path;    // the .cdc file
    std::string caption; // as the list shows it: the Catalog column of its rows
};

// A catalogue that could not be searched in full: Failed (not opened, nothing
// searched) or Damaged (ends before its record count; the rows up to there
// were delivered).
struct CatalogProblem {
    std::size_t index = 0;
    IoResult result;
};

struct SearchOutcome {
    bool stopped = false; // ended because the observer asked to stop
    std::vector<CatalogProblem> problems;
    // With options.nameIndexFolder: the catalogues scanned for want of a
    // fresh index, whose index the caller may build now.
    std::vector<std::size_t> unindexed;
};

// Searches every catalogue file in list order, record by record, without
// building its tree. Rows come in discovery order; their Folder text is the
// folder names from the root down, each followed by the separator ("D:\a\b\",
// the root alone "D:\"). folderIndex counts folder records in file order,
// which is the pre-order index for files this program writes. The observer
// hears progress(k * 100 / N) and the folder the search is in before every
// record k of a catalogue holding N records that is a multiple of
// CatalogHitWriter::progressStep(N) (k = 0 included, no folder before the
// first), and stopRequested() is polled there and before every row; so Stop
// keeps exactly the rows delivered so far, while the records without a row
// cost the observer nothing. A catalogue that cannot be read is reported in
// the outcome and the search goes on with the next one.
//
// With more than one thread (options.threads) workers search the catalogues
// ahead of the one being delivered, each through searchCatalogFile, while the
// calling thread hands on their rows: the sink and every observer call stay
// on the calling thread, in the order above, with the same rows and problems
// as the one-thread search. While it waits for a worker the calling thread
// also polls stopRequestedWhileWaiting() about every 10 ms. Lists holding a
// pipe or other stream are searched on the calling thread alone.
SearchOutcome searchAllCatalogs(std::span<const CatalogSource> catalogs,
                                const SearchOptions& options, const SearchRowSink& sink,
                                SearchObserver* observer = nullptr);

// The row of a hit kept in a chunk, its texts viewing the chunk; folder rows
// take zeroDate (the date text of 0) as their Modified text.
SearchRow searchRowOf(const CatalogHitChunk& chunk, const CatalogHitChunk::Row& hit,
                      std::string_view caption, std::string_view zeroDate,
                      std::size_t catalogIndex);

// The threads searchAllCatalogs uses for these options.
std::size_t searchThreadCount(const SearchOptions& options);

// The search of one catalogue file (path, read as options.accepted allows),
// the unit of work of searchAllCatalogs, on any thread. With
// options.nameIndexFolder a fresh index answers, else the records are read
// and the final chunk is marked unindexed. Its rows, the folder
// texts of its progress points and how it ended (Done, Damaged, Failed, or
// Stopped when out.beforeRecord() says so) go through out, in record order.
// Anything that can answer a catalogue's search without reading all its
// records (an index of its names) plugs in here: it calls out.start(count),
// out.beforeRecord(k) before each row's record k, the rows as the scan
// would give them, and out.finish(count, Done). The calling thread then
// still hears progress at the progress points (with no folder text unless
// folderMark() gave one), and threads, order, Stop and problems stay as they
// are.
void searchCatalogFile(const std::string& path, const SearchOptions& options,
                       CatalogHitWriter& out);

// Searches the loaded catalogue from startFolder down (only that folder when
// includeSubFolders is off). Rows come in pre-order: a folder's own row, its
// files' rows, then its sub-folders'; their Folder text is
// Catalog::folderPath (no trailing separator). False when it ended because
// the observer asked to stop.
bool searchFolderTree(const Catalog& catalog, std::uint32_t startFolder,
                      const SearchOptions& options, std::string_view caption,
                      const SearchRowSink& sink, SearchObserver* observer = nullptr,
                      std::size_t catalogIndex = 0);

// The text of the Size column of folder rows.
inline constexpr std::string_view kFolderSizeText = "Folder";

} // namespace ocat
