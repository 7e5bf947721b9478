#pragma once

#include "catalog/CatalogFile.h"
#include "catalog/TextFormat.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ocat {

// How the search of one catalogue ended.
enum class CatalogSearchEnd {
    Done,    // every record looked at
    Damaged, // the data ended early: problem holds the message; the rows before stand
    Failed,  // not opened, nothing searched: problem holds the message
    Stopped, // asked to stop: the rest was not looked at
};

// The hits of a stretch of one catalogue's records, kept compact: every text
// of the stretch lives in one arena, so a search with millions of hits does
// not allocate per row. The all-catalogue search turns them back into
// SearchRow views on the calling thread, together with the observer's calls
// at the places the record-by-record search makes them.
struct CatalogHitChunk {
    struct Row {
        double size = 0;
        double modified = 0;
        std::uint32_t record = 0; // the record that gave the row
        std::uint32_t folderIndex = 0;
        std::uint32_t text = 0; // offset of the name, then the size and date texts
        std::uint32_t path = 0; // offset and size of the Folder text
        std::uint32_t pathSize = 0;
        std::uint32_t sizeTextSize = 0; // 0 with dateTextSize 0 for folder rows
        std::uint16_t dateTextSize = 0;
        std::uint8_t nameSize = 0;
        bool isFolder = false;
        bool pathHasControls = false; // the Folder text holds a control character
    };
    // The folder heard with the progress call before `record`; it stays the
    // current folder for the chunk's later progress calls until the next mark.
    // The scan marks the progress points only (CatalogHitWriter::
    // progressStep()); an index may mark the records of its rows.
    struct FolderMark {
        std::uint32_t record = 0;
        std::uint32_t path = 0;
        std::uint32_t pathSize = 0;
    };

    std::uint32_t recordCount = 0; // of the whole catalogue, for the percentages
    std::uint32_t firstRecord = 0; // records [firstRecord, endRecord) were looked at
    std::uint32_t endRecord = 0;
    std::vector<Row> rows;
    std::vector<FolderMark> folders;
    std::string text;
    bool last = false; // the catalogue's final chunk, carrying end and problem
    CatalogSearchEnd end = CatalogSearchEnd::Done;
    IoResult problem;
    // Final chunk: scanned for want of a fresh name index (one may be built).
    bool unindexed = false;

    std::string_view textAt(std::uint32_t offset, std::size_t size) const
    {
        return std::string_view(text).substr(offset, size);
    }
    std::size_t bytesHeld() const
    {
        return rows.capacity() * sizeof(Row) + folders.capacity() * sizeof(FolderMark) +
               text.capacity();
    }
};

// Collects what the search of one catalogue finds into chunks and hands each
// full chunk on. Whatever answers a catalogue's search (the record scan, an
// index) writes through this, in record order:
//   start(count); then for each record k: beforeRecord(k) (true: stop
//   there), folderMark() at the progress points (every progressStep()-th
//   record), the row if any; finally finish(end, problem).
class CatalogHitWriter {
public:
    // Takes a full chunk: reads it, or moves it away. False asks the search
    // to stop.
    using ChunkHandler = std::function<bool(CatalogHitChunk&)>;

    // stop: raised by another thread to end the search early (may be null).
    // wantFolders: the receiver calls an observer, so the progress points
    // need their folder text; without one they are not recorded.
    // wantTexts: false leaves file rows' size and date texts empty.
    CatalogHitWriter(ChunkHandler handler, const std::atomic<bool>* stop, bool wantFolders,
                     bool wantTexts = true);

    void start(std::uint32_t recordCount);

    // Before record k is looked at: hands the chunk on once it is full, and
    // looks at the stop flag every few records. True: stop before record k.
    bool beforeRecord(std::uint32_t k)
    {
        if (k < m_checkAt)
            return false;
        return checkpoint(k);
    }

    // beforeRecord(k) does nothing for any k below this: a scan may step
    // over those records without calling it.
    std::uint32_t quietUntil() const { return m_checkAt; }

    // The folder paths of rows and marks change only when pathVersion does;
    // a path is stored once per chunk for each version.
    bool wantsFolderMarks() const { return m_wantFolders; }
    bool wantsFolderMark(std::uint64_t pathVersion) const
    {
        return m_wantFolders && pathVersion != m_markedVersion;
    }
    void folderMark(std::uint32_t k, std::uint64_t pathVersion, std::string_view path);

    void folderRow(std::uint32_t k, std::string_view name, std::uint64_t pathVersion,
                   std::string_view path, std::uint32_t folderIndex);
    // The size and date texts are formatted here, off the receiver's thread
    // (unless the receiver wants none).
    void fileRow(std::uint32_t k, std::string_view name, std::uint64_t pathVersion,
                 std::string_view path, double size, double modified, std::uint32_t folderIndex,
                 const LocaleSeparators& separators);

    // The catalogue is scanned because it has no fresh name index; the final
    // chunk says so, for the caller to build one.
    void markUnindexed() { m_unindexed = true; }

    // records: how many were looked at (the one found damaged included).
    void finish(std::uint32_t records, CatalogSearchEnd end, IoResult problem = {});

    // Chunks end at whichever bound comes first; small enough that the
    // receiver hears of progress often, large enough that handing on is rare.
    static constexpr std::uint32_t kChunkRecords = 32768;
    static constexpr std::size_t kChunkTextBytes = std::size_t{1} << 16;
    // Records between looks at the stop flag: a few microseconds of reading.
    static constexpr std::uint32_t kStopCheckRecords = 256;
    // The receiver hears of progress before every record of a catalogue of
    // `records` that is a multiple of this (a power of two): 64 to 128
    // points in a small catalogue, so a gauge moves by whole percents, and
    // one every 1,024 records in a large one, some 50 microseconds of
    // scanning apart. Few enough that their folder paths cost nothing.
    static constexpr std::uint32_t kProgressRecords = 1024;
    static constexpr std::uint32_t progressStep(std::uint32_t records)
    {
        return std::min(std::bit_floor(std::max<std::uint32_t>(records / 64, 1)), kProgressRecords);
    }

private:
    std::uint32_t storedPath(std::uint64_t pathVersion, std::string_view path);
    bool checkpoint(std::uint32_t k);
    void handOn(std::uint32_t k);

    void noteText()
    {
        if (m_chunk.text.size() >= kChunkTextBytes)
            m_handOnAt = m_checkAt = 0; // at the next record
    }
    void handlerSaid(bool goOn)
    {
        if (!goOn) {
            m_ownStop.store(true, std::memory_order_relaxed);
            m_stop = &m_ownStop;
        }
    }

    ChunkHandler m_handler;
    std::atomic<bool> m_ownStop{false};
    const std::atomic<bool>* m_stop; // the caller's flag, or m_ownStop
    bool m_wantFolders;
    bool m_wantTexts;
    bool m_unindexed = false;
    CatalogHitChunk m_chunk;
    std::uint32_t m_handOnAt = kChunkRecords; // the record before which the chunk is handed on
    std::uint32_t m_checkAt = 0; // the next record at which beforeRecord does any work
    std::uint64_t m_storedVersion = UINT64_MAX; // path version stored in this chunk
    bool m_storedPathHasControls = false;       // checked once, when it is stored
    std::uint32_t m_storedPath = 0;
    std::uint64_t m_markedVersion = UINT64_MAX; // last version marked in this chunk
};

} // namespace ocat
