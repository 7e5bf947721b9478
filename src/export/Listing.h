#pragma once

#include "catalog/Catalog.h"
#include "catalog/CatalogFile.h"
#include "catalog/TextFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ocat {

// The choices of the export window; the defaults are the window's own.
struct ListingOptions {
    enum class Layout { Columns, Custom };
    enum class Align { Right, Left };

    int levelLimit = -1; // deepest absolute level listed (root 0); negative: all levels
    bool showFolders = true;
    bool showFiles = true;
    bool fullPaths = false;
    Layout layout = Layout::Columns;
    bool sizeDetail = true;
    bool dateDetail = true;
    // Columns layout; widths count characters.
    int pathWidth = 30;
    int sizeWidth = 10;
    int dateWidth = 18;
    Align sizeAlign = Align::Right;
    Align dateAlign = Align::Right;
    // Custom layout.
    bool indent = false;
    int indentStep = 4;                   // spaces per level: 4, 8 or 12
    std::string detailSeparator = "    "; // 4, 8 or 12 spaces, or ","

    std::string lineEnd = "\r\n"; // text files get CR LF; the command line uses LF
    // Names and paths with control characters escaped (controlEscaped), for
    // listings shown on a terminal; files keep the catalogue's bytes.
    bool escapeControls = false;
    LocaleSeparators separators;
    // listCatalogFile: the command line also reads pipes (which it loads).
    CatalogInput accepted = CatalogInput::RegularFile;
    // listCatalogFile: threads making lines (the calling thread among them),
    // each taking the records of about partBytes of the file at a time.
    unsigned threads = 1;
    std::size_t partBytes = std::size_t{256} << 10;
    // listCatalogFile: lines made ahead and waiting to be written (two parts
    // per thread always may). Enough for the other threads to go on making
    // lines for as long as the first pass checks the file (about a quarter
    // of the listing's time): holding four parts left one of two processors
    // idle for most of that pass.
    std::size_t heldBytes = std::size_t{16} << 20;
};

// Receives the listing as it is made.
class ListingSink {
public:
    virtual ~ListingSink() = default;
    // One or more whole lines, each ended by the options' line end.
    virtual void write(std::string_view text) = 0;
    // A folder within the level limit is about to be listed: its position in
    // the whole tree's pre-order (root 0), for a gauge.
    virtual void folderStarted(std::uint32_t absoluteIndex) { (void)absoluteIndex; }
    // True when listCatalogFile may call write() and folderStarted() from
    // its own threads too (one call at a time, always in the lines' order),
    // so a thread writes the lines it has just made.
    virtual bool callableFromAnyThread() const { return false; }
    // Called once before the first line: true when everything written from
    // here on can later be dropped again by takeBack() (a regular file written
    // at its end). listCatalogFile then writes lines while it still checks the
    // file's order, instead of holding them, and takes them back when the file
    // turns out to need loading.
    virtual bool canTakeBackFromHere() { return false; }
    // Drops everything written since canTakeBackFromHere() said true; what
    // is written next follows what came before it. A failure is the sink's to
    // report (the lines must not stay silently).
    virtual void takeBack() {}
};

// Writes the listing of startFolder and everything below it, in pre-order:
// each folder's line, then its files' lines, then its sub-folders.
void generateListing(const Catalog& catalog, std::uint32_t startFolder,
                     const ListingOptions& options, ListingSink& sink);

// The whole listing as one text (for the clipboard, tests and small trees).
std::string listingText(const Catalog& catalog, std::uint32_t startFolder,
                        const ListingOptions& options);

// The listing made straight from a catalogue file, without building its
// tree, for the usual file whose folders are stored in the order loading
// would sort them into (this program writes them so): the lines are then
// those generateListing gives for the loaded catalogue. The file is read
// twice, first to check that order, so nothing is left written for a file
// that needs loading (lines are written during the check only to a sink that
// can take them back). startPath names the start folder as Catalog::folderPath
// writes it (a trailing separator allowed); null starts at the first root.
// The sink is called in the order of the lines, on the calling thread only
// unless it says otherwise, also when other threads make them (a folder's
// folderStarted then comes just before the lines of its part of the file
// are written).
struct FileListing {
    enum class Status {
        Listed,         // written; io.status tells whether the file ended early
        NotInTreeOrder, // nothing (left) written: load it and use generateListing (also for a
                        // pipe, which cannot be read twice)
        NoSuchFolder,   // nothing written: no folder has that path
    };
    Status status = Status::Listed;
    IoResult io; // Failed: the file could not be opened, nothing written
};
FileListing listCatalogFile(const std::string& path, const std::string* startPath,
                            const ListingOptions& options, ListingSink& sink);

} // namespace ocat
