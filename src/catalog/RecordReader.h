#pragma once

#include "CatalogFile.h"
#include "FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ocat {

struct OpenedCatalogFile {
    FileDescriptor fd;
    bool regular = false;    // a regular file: size known, can seek
    std::uint64_t size = 0;  // of a regular file when it was opened
    IoResult error;          // failed(): nothing opened, message names the file
};

// Opens a catalogue for reading without ever waiting: a FIFO with no writer
// opens at once and reads as empty. Directories and devices are refused
// with "Cannot open file %s: not a regular file", and so are pipes when only
// a regular file is accepted.
OpenedCatalogFile openCatalogFile(const std::string& path, CatalogInput accepted);

// "" when path is a regular file that can be opened for reading, otherwise
// the message to show ("Cannot open file %s", "Cannot open file %s: not a
// regular file"). Never blocks.
std::string checkCatalogFile(const std::string& path);

// One record as stored, with where loading places it in the tree.
struct CatalogRecord {
    const char* header = nullptr; // the 19 header bytes, followed by the name
    unsigned char kind = 0;       // 0 folder, 1 file, anything else: dropped by readers
    unsigned char level = 0;      // as stored
    std::string_view name;        // valid until the buffer next moves
    // Folder records: the depth loading gives the folder (a level that jumps
    // by more than one nests one deeper; the first folder is a root). Other
    // records: the depth of the folder they follow.
    std::uint32_t depth = 0;
    // False for any record before the first folder: a file there has no folder.
    bool placed = false;

    double size() const { return readDouble(header + 2); }
    double modified() const { return readDouble(header + 10); }

private:
    static double readDouble(const char* p)
    {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
};

// Reads the records of a catalogue in file order, from memory or from a file
// through one reused block (records are at most 274 bytes, so a refill keeps
// just the unread tail). Every reader of catalogue bytes goes through it, so
// they agree on where each record belongs and on where the data ends.
class RecordReader {
public:
    static constexpr std::size_t kDefaultBlock = std::size_t{1} << 20;

    RecordReader(const char* data, std::size_t size);
    explicit RecordReader(OpenedCatalogFile file, std::size_t blockBytes = kDefaultBlock);

    // Where a reader stands between two records: enough for another reader
    // to carry on from there (a listing made in parts on several threads).
    struct Resume {
        std::uint64_t offset = 0; // from the start of the source
        std::uint32_t left = 0;   // records still to come
        std::uint32_t depth = 0;
        bool anyFolder = false;
    };
    Resume resumePoint() const
    {
        return {m_consumed - static_cast<std::uint64_t>(m_end - m_cur), m_left, m_depth,
                m_anyFolder};
    }
    // Reads on from `at` over data, the source's bytes from at.offset on.
    RecordReader(const char* data, std::size_t size, const Resume& at);
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Reads the description (into description, or skips it when null) and
    // the record count. False when the data ends first (damaged()). What a
    // description may allocate is bounded by the bytes the source holds
    // (regular files, memory) or has delivered (streams).
    bool readHeader(std::string* description);
    std::uint32_t recordCount() const { return m_count; }
    std::uint32_t recordsRead() const { return m_count - m_left; }
    // The bytes after the record count, where the size is known.
    std::optional<std::uint64_t> bytesAfterHeader() const { return m_bytesAfterHeader; }

    // The next record; false at the end of the records or when the data ends
    // before them (damaged() then tells). beforeRefill() runs just before the
    // block's bytes move, for callers holding views into it.
    template <class BeforeRefill>
    bool next(CatalogRecord& r, BeforeRefill&& beforeRefill);
    bool next(CatalogRecord& r)
    {
        return next(r, [] {});
    }

    // Steps over file records (kind 1) lying wholly in the buffer before
    // limit, at most `most` of them, and returns how many: a file changes
    // nothing but the position, so a caller that knows no file there concerns
    // it (no match can lie in them) need not look at each. Stops at anything
    // else, so folders and odd records still come through next().
    std::uint32_t skipFiles(const char* limit, std::uint32_t most)
    {
        const char* p = m_cur;
        const char* end = limit < m_end ? limit : m_end;
        if (most > m_left)
            most = m_left;
        std::uint32_t n = 0;
        while (n < most && end - p >= static_cast<std::ptrdiff_t>(kRecordHeaderBytes) &&
               p[0] == 1) {
            const std::size_t size = kRecordHeaderBytes + static_cast<unsigned char>(p[18]);
            if (static_cast<std::size_t>(end - p) < size)
                break;
            p += size;
            ++n;
        }
        m_cur = p;
        m_left -= n;
        return n;
    }

    bool damaged() const { return m_damaged; }
    // "The catalogue %s is damaged: it ends after N of M records." (or before
    // its record count, when the header itself is cut).
    std::string damageMessage(const std::string& path) const;

    // The bytes from the current position to the end of what is buffered,
    // for callers that scan ahead of the records.
    const char* position() const { return m_cur; }
    const char* bufferEnd() const { return m_end; }

private:
    bool fill(std::size_t n);
    bool readDescription(std::string* description, std::uint32_t length);

    FileDescriptor m_fd;
    bool m_regular = false;
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_consumed = 0; // bytes taken from the source so far (read or skipped)
    std::size_t m_capacity = 0;
    std::unique_ptr<char[]> m_buffer;
    const char* m_cur = nullptr;
    const char* m_end = nullptr;
    bool m_eof = false;

    std::uint32_t m_count = 0;
    std::uint32_t m_left = 0;
    bool m_headerRead = false;
    bool m_damaged = false;
    std::optional<std::uint64_t> m_bytesAfterHeader;

    std::uint32_t m_depth = 0;
    bool m_anyFolder = false;
};

template <class BeforeRefill>
inline bool RecordReader::next(CatalogRecord& r, BeforeRefill&& beforeRefill)
{
    if (m_left == 0)
        return false;
    const auto available = static_cast<std::size_t>(m_end - m_cur);
    if (available < kRecordHeaderBytes ||
        available < kRecordHeaderBytes + static_cast<unsigned char>(m_cur[18])) {
        beforeRefill();
        if (!fill(kRecordHeaderBytes) ||
            !fill(kRecordHeaderBytes + static_cast<unsigned char>(m_cur[18]))) {
            m_damaged = true;
            return false;
        }
    }
    const char* p = m_cur;
    r.header = p;
    r.kind = static_cast<unsigned char>(p[0]);
    r.level = static_cast<unsigned char>(p[1]);
    r.name = std::string_view(p + kRecordHeaderBytes, static_cast<unsigned char>(p[18]));
    if (r.kind == 0) {
        // One level deeper however far the stored level jumps; otherwise
        // beside the folder at the stored level.
        if (!m_anyFolder)
            m_depth = 0;
        else if (m_depth < r.level)
            ++m_depth;
        else
            m_depth = r.level;
        m_anyFolder = true;
    }
    r.depth = m_depth;
    r.placed = m_anyFolder;
    m_cur = p + kRecordHeaderBytes + r.name.size();
    --m_left;
    return true;
}

} // namespace ocat
