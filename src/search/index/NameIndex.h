#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace ocat {

class AtomicFile;
class RecordReader;

// What identifies the catalogue file an index was made from. The change time
// is kept besides the modification time: a copy that restores the
// modification time (cp -p over the old file) still changes it.
struct CatalogIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const CatalogIdentity&) const = default;
};

// Identity of an open regular file; nullopt for anything else.
std::optional<CatalogIdentity> identityOf(int fd);
// The identity a stat() gave (of a regular file).
CatalogIdentity identityFromStat(const struct stat& st);

// Records per block: the unit the signatures select and the checksums cover.
inline constexpr std::uint32_t kIndexBlockRecords = 16;
// Bytes of the grams the signatures hold: shorter texts may be in any block.
inline constexpr std::size_t kIndexGramBytes = 5;

// Builds the index of the records in, read from their start; catalogPath is
// the canonical path stored for the lookup to confirm. nullopt when the
// catalogue is damaged (damaged catalogues are always scanned, so the
// problem is reported) or too large to index.
std::optional<std::string> buildNameIndexBytes(RecordReader& in, const CatalogIdentity& identity,
                                               std::string_view catalogPath,
                                               std::uint32_t blockRecords = kIndexBlockRecords);

// Builds indexes one catalogue after another, keeping its buffers: a thread
// that indexes many catalogues allocates (and faults in) its memory once.
class NameIndexBuilder {
public:
    NameIndexBuilder();
    ~NameIndexBuilder();
    NameIndexBuilder(const NameIndexBuilder&) = delete;
    NameIndexBuilder& operator=(const NameIndexBuilder&) = delete;

    // As buildNameIndexBytes; false where that gives nullopt, and when told
    // to stop (stopped() then).
    bool build(RecordReader& in, const CatalogIdentity& identity, std::string_view catalogPath,
               std::uint32_t blockRecords = kIndexBlockRecords);
    // A flag another thread may set to end a build early (looked at every
    // thousand records or so); null: none.
    void setStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }
    bool stopped() const { return m_stopped; }
    // Off only to test the plain code that cuts names into grams against the
    // vector code used where the processor has it: both must set the same bits.
    void setVectorCut(bool on) { m_wideCut = on; }
    // Writes the index of the last successful build.
    void writeTo(AtomicFile& out) const;
    // The index of the last successful build as pieces to write one after
    // another (nothing joins them); valid until the next build.
    const std::vector<std::string_view>& pieces() const;
    std::uint64_t size() const;

private:
    struct State;
    std::unique_ptr<State> m;
    const std::atomic<bool>* m_stop = nullptr;
    bool m_stopped = false;
    bool m_wideCut = true;
};

// A record the index found, as read from the catalogue.
struct IndexHit {
    std::uint64_t offset = 0;
    std::uint32_t folder = 0; // ordinal of the row's folder (the folder itself for a folder row)
    std::uint8_t nameLength = 0;
    bool isFolder = false;
    std::uint32_t record = 0; // position among the catalogue's records
    double size = 0;
    double modified = 0;
    std::size_t nameAt = 0; // of its raw name, in NameIndexView::hitNames()
};

// Where an index is read from: bytes in memory (tests, fuzzing) or an open
// file. A file is read with pread, only the pieces a query needs, never
// mapped: mapping and unmapping cost page-table work that took most of a
// selective search, and made the threads of a parallel search wait on each
// other.
class IndexBytes {
public:
    IndexBytes() = default;
    IndexBytes(const char* data, std::size_t size) : m_data(data), m_size(size) {}
    // The file's size when opened; the file must stay open while read.
    IndexBytes(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    // A file whose size was not asked for (one call fewer): the view then
    // takes the size its header gives, and a read past the true end falls
    // short, as for a file cut under the reader.
    static constexpr std::uint64_t kUnknownSize = UINT64_MAX;
    explicit IndexBytes(int fd) : m_fd(fd), m_size(kUnknownSize) {}

    std::uint64_t size() const { return m_size; }
    int fd() const { return m_fd; }
    // Copies the n bytes at offset to out; false when the source does not
    // hold them (out of range, or a file cut short since it was opened).
    bool read(std::uint64_t offset, std::size_t n, unsigned char* out) const;
    // Copies up to n bytes at offset; how many there were.
    std::size_t readUpTo(std::uint64_t offset, std::size_t n, unsigned char* out) const;

private:
    const char* m_data = nullptr;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// A reader of index bytes. open() checks the header and the sizes of the
// sections; every other part (block, signature row, chunk of folders) is read
// and checked when a query first needs it, so a selective search reads and
// checks little. Nothing is trusted before it is checked, and no input,
// however damaged, is read outside its bytes. One view serves one thread.
class NameIndexView {
public:
    NameIndexView() = default;
    ~NameIndexView();
    NameIndexView(const NameIndexView&) = delete;
    NameIndexView& operator=(const NameIndexView&) = delete;

    // The bytes must outlive the view.
    bool open(const IndexBytes& source);
    bool open(const char* data, std::size_t size) { return open(IndexBytes(data, size)); }
    // Off only to fuzz the structure checks, which must hold on their own:
    // whatever the bytes, with or without checksums, no read leaves them.
    void setChecksumsChecked(bool on) { m_checksums = on; }
    // A query of a file whose candidate blocks lie in more runs than this
    // reads them from a mapping of the whole file: past some hundreds of
    // reads, faulting the pages in costs less. By default the limit grows
    // with the file; tests set it to read small files either way.
    void setMappedAbove(std::size_t runs) { m_mappedAbove = runs; }

    CatalogIdentity identity() const { return m_identity; }
    std::string_view catalogPath() const { return m_path; }
    std::uint32_t recordCount() const { return m_recordCount; }
    std::uint32_t folderCount() const { return m_folderCount; }

    enum class Answer {
        Done,     // hits hold every record whose folded name contains the text
        Declined, // a text the index cannot answer (it holds a separator byte)
        Wide,     // more blocks may hold the text than the caller wanted to read
        Damaged,  // a checksum or a structure check failed, or a read fell short
    };
    // The catalogue's bytes, asked for when the first candidate block is to
    // be read: it must be the file the index was made from (same identity);
    // null when it cannot be opened or is not (the answer is then Damaged).
    using CatalogueOpener = std::function<const IndexBytes*()>;
    // foldedText: the search text as NameMatcher compares it case-blind
    // (normalizeText with lower-casing). Hits come in file order, their
    // records read from the catalogue. widest: the largest share of blocks
    // worth reading (texts under kIndexGramBytes may be in any block); beyond it the
    // answer is Wide and no block is read. Indexes of catalogues too small
    // for signatures are read whole.
    Answer find(std::string_view foldedText, bool foldersOnly, std::vector<IndexHit>& hits,
                const CatalogueOpener& catalogue, double widest = 1.0) const;
    // The raw names of the last find's hits (IndexHit::nameAt).
    std::string_view hitName(const IndexHit& hit) const
    {
        return std::string_view(m_hitNames).substr(hit.nameAt, hit.nameLength);
    }

    // A folder's raw name and its parent (kNoParent for a root).
    static constexpr std::uint32_t kNoParent = UINT32_MAX;
    // Reads and checks the folder's entry and name (and its neighbours',
    // once); false: damaged, the folder may not be used.
    bool folderIntact(std::uint32_t folder) const;
    // Of a folder folderIntact() passed; "" and kNoParent for any other.
    std::string_view folderName(std::uint32_t folder) const;
    std::uint32_t folderParent(std::uint32_t folder) const;

private:
    struct FolderChunk {
        unsigned char state = 0; // 0 not read yet, 1 intact, 2 damaged
        // Its folders' ancestors before it, then its own folders.
        std::vector<std::uint32_t> folders;
        std::vector<std::uint32_t> parents;
        std::vector<std::uint32_t> nameStarts; // one more: where the last ends
        std::string names;
        std::uint32_t ancestors = 0;
    };

    const unsigned char* fetch(std::uint64_t at, std::uint64_t bytes,
                               std::vector<unsigned char>& buffer) const;
    void mapWhole() const;
    struct Piece {
        std::uint64_t at;
        std::uint64_t bytes;
    };
    bool gather(const IndexBytes& source, const unsigned char* mapped, const std::vector<Piece>& pieces,
                std::vector<unsigned char>& buffer, std::vector<const unsigned char*>& out) const;
    struct Run {
        std::uint32_t first, end; // blocks [first, end)
    };
    // Where a folder read before is: its own chunk, or one giving it as an ancestor.
    bool folderAt(std::uint32_t folder, const FolderChunk*& chunk, std::uint32_t& k) const;
    bool candidateBlocks(std::string_view text, std::vector<std::uint64_t>& bits) const;
    Answer searchRuns(const std::vector<Run>& runs, std::string_view text, bool foldersOnly,
                      const IndexBytes& catalogue, std::vector<IndexHit>& hits) const;
    bool nameHolds(std::string_view name, std::string_view text) const;

    IndexBytes m_source;
    mutable const unsigned char* m_mapped = nullptr; // the whole file, once mapped
    std::size_t m_mappedAbove = SIZE_MAX - 1;        // (SIZE_MAX - 1: by the file's size)
    bool m_open = false;
    bool m_checksums = true;
    CatalogIdentity m_identity;
    std::string m_path;
    std::uint32_t m_recordCount = 0;
    std::uint32_t m_blockRecords = 1;
    std::uint32_t m_blockCount = 0;
    std::uint32_t m_folderCount = 0;
    std::uint64_t m_rowWords = 0;
    std::uint32_t m_signatureBits = 0;
    std::uint64_t m_folderBytes = 0;
    // Where each section starts in the bytes.
    std::uint64_t m_blocks = 0;
    std::uint64_t m_folderDirectory = 0;
    std::uint64_t m_folderChunksAt = 0;
    std::uint64_t m_fills = 0;
    std::uint64_t m_rows = 0;
    mutable std::vector<FolderChunk> m_folderChunks;
    mutable std::vector<std::uint64_t> m_chunkStarts; // from the directory, once read
    // Folders known from the ancestors of chunks read: their chunk and place there.
    mutable std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> m_known;
    // Read buffers, kept between queries.
    mutable std::vector<unsigned char> m_rowBuffer;
    std::vector<std::uint8_t> m_rowFills; // of each signature row, from the header
    mutable std::vector<unsigned char> m_entryBuffer;
    mutable std::vector<unsigned char> m_recordBuffer;
    mutable std::string m_folded;
    mutable std::string m_hitNames;
    mutable std::vector<Piece> m_pieces;
    mutable std::vector<const unsigned char*> m_entries, m_records;
};

} // namespace ocat
