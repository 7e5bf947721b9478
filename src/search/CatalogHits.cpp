/*
 * Packs the hits of one catalogue's search into CatalogHitChunk arenas. Rows and folder marks hold
 * offsets into the chunk's text, and each folder path is appended once per path version.
 * beforeRecord calls checkpoint, which hands the chunk to the handler at the record or text bound
 * and polls the stop flag. After each hand-on the arena restarts from offset zero, so the stored
 * path state is reset with it. finish sends the last chunk with the end state.
 */
#include "CatalogHits.h"

#include <algorithm>

namespace ocat {

CatalogHitWriter::CatalogHitWriter(ChunkHandler handler, const std::atomic<bool>* stop,
                                   bool wantFolders, bool wantTexts)
    : m_handler(std::move(handler)), m_stop(stop ? stop : &m_ownStop), m_wantFolders(wantFolders),
      m_wantTexts(wantTexts)
{
}

void CatalogHitWriter::start(std::uint32_t recordCount) { m_chunk.recordCount = recordCount; }

std::uint32_t CatalogHitWriter::storedPath(std::uint64_t pathVersion, std::string_view path)
{
    // A new version, or the UINT64_MAX left by handOn, appends the path; a repeated version reuses
    // the earlier offset.
    if (pathVersion != m_storedVersion) {
        m_storedVersion = pathVersion;
        m_storedPath = static_cast<std::uint32_t>(m_chunk.text.size());
        m_chunk.text.append(path);
        m_storedPathHasControls = hasControlCharacters(path);
    }
    return m_storedPath;
}

void CatalogHitWriter::folderMark(std::uint32_t k, std::uint64_t pathVersion, std::string_view path)
{
    // Recording the version keeps wantsFolderMark false until the path version changes.
    m_markedVersion = pathVersion;
    std::uint32_t at = storedPath(pathVersion, path);
    m_chunk.folders.push_back({k, at, static_cast<std::uint32_t>(path.size())});
    noteText();
}

void CatalogHitWriter::folderRow(std::uint32_t k, std::string_view name, std::uint64_t pathVersion,
                                 std::string_view path, std::uint32_t folderIndex)
{
    CatalogHitChunk::Row row;
    row.path = storedPath(pathVersion, path);
    row.pathSize = static_cast<std::uint32_t>(path.size());
    row.pathHasControls = m_storedPathHasControls;
    row.text = static_cast<std::uint32_t>(m_chunk.text.size());
    m_chunk.text.append(name);
    row.nameSize = static_cast<std::uint8_t>(name.size());
    row.record = k;
    row.folderIndex = folderIndex;
    row.isFolder = true;
    m_chunk.rows.push_back(row);
    noteText();
}

void CatalogHitWriter::fileRow(std::uint32_t k, std::string_view name, std::uint64_t pathVersion,
                               std::string_view path, double size, double modified,
                               std::uint32_t folderIndex, const LocaleSeparators& separators)
{
    CatalogHitChunk::Row row;
    row.path = storedPath(pathVersion, path);
    row.pathSize = static_cast<std::uint32_t>(path.size());
    row.pathHasControls = m_storedPathHasControls;
    std::string& text = m_chunk.text;
    row.text = static_cast<std::uint32_t>(text.size());
    text.append(name);
    row.nameSize = static_cast<std::uint8_t>(name.size());
    // Without texts, sizeTextSize and dateTextSize stay 0 and the next row's text follows the name
    // directly.
    if (m_wantTexts) {
        std::size_t at = text.size();
        appendSizeText(text, size, separators);
        row.sizeTextSize = static_cast<std::uint32_t>(text.size() - at);
        at = text.size();
        appendDateText(text, modified, separators);
        row.dateTextSize = static_cast<std::uint16_t>(text.size() - at);
    }
    row.size = size;
    row.modified = modified;
    row.record = k;
    row.folderIndex = folderIndex;
    m_chunk.rows.push_back(row);
    noteText();
}

bool CatalogHitWriter::checkpoint(std::uint32_t k)
{
    // Reached at the chunk's record bound, or at once after noteText has zeroed m_handOnAt.
    if (k >= m_handOnAt)
        handOn(k);
    // Near UINT32_MAX the sum wraps, so the next check is clamped instead. At the first record, k
    // = 0 gives min(256, 32768) = 256.
    m_checkAt = k + kStopCheckRecords < k ? UINT32_MAX : k + kStopCheckRecords;
    m_checkAt = std::min(m_checkAt, m_handOnAt);
    // This is also true right after a handler returned false, because handlerSaid pointed m_stop
    // at the raised m_ownStop.
    return m_stop->load(std::memory_order_relaxed);
}

void CatalogHitWriter::handOn(std::uint32_t k)
{
    m_chunk.endRecord = k;
    const std::size_t rows = m_chunk.rows.size();
    const std::size_t text = m_chunk.text.size();
    handlerSaid(m_handler(m_chunk));
    // A handler on this thread reads the chunk and leaves it, to be reused;
    // one that moves it away leaves it empty: reserve what the last one
    // needed, so the next does not grow from nothing.
    m_chunk.rows.clear();
    m_chunk.folders.clear();
    m_chunk.text.clear();
    m_chunk.rows.reserve(rows);
    m_chunk.text.reserve(text);
    // The next chunk starts where this one ended, so consecutive chunks cover abutting record
    // ranges.
    m_chunk.firstRecord = k;
    // The arena was cleared, so the old path offsets point at nothing. Resetting both versions
    // makes the next row or mark store its path again.
    m_storedVersion = UINT64_MAX;
    m_markedVersion = UINT64_MAX;
    // For example, a hand-on at k = 32768 sets the next at 65536, unless noteText brings it
    // forward.
    m_handOnAt = k + kChunkRecords < k ? UINT32_MAX : k + kChunkRecords;
}

void CatalogHitWriter::finish(std::uint32_t records, CatalogSearchEnd end, IoResult problem)
{
    m_chunk.endRecord = records;
    m_chunk.last = true;
    m_chunk.unindexed = m_unindexed;
    m_chunk.end = end;
    m_chunk.problem = std::move(problem);
    // Unlike handOn, nothing is cleared or reset after the final chunk is handed on.
    handlerSaid(m_handler(m_chunk));
}

} // namespace ocat
