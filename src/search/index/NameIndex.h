#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Records per block: the unit the trigram signatures select and the checksums cover.
inline constexpr std::uint32_t kIndexBlockRecords = 16;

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
    // The error when a build failed writing the names it spills; "" else.
    const std::string& error() const { return m_error; }

    // Catalogues over `above` bytes have their folded names written, in
    // pieces of about chunkBytes as they grow, to an unnamed file in folder
    // (the cache folder: writeTo() copies them from it within the file
    // system), so that memory holds only the smaller tables. Off by default,
    // and where the file system cannot make unnamed files.
    void spillTo(std::string folder, std::uint64_t above, std::size_t chunkBytes = std::size_t{8} << 20);
    // Writes the index of the last successful build.
    void writeTo(AtomicFile& out) const;
    // The index of the last successful build as pieces to write one after
    // another (nothing joins them), when nothing was spilled; valid until the
    // next build.
    const std::vector<std::string_view>& pieces() const;
    std::uint64_t size() const;

private:
    struct State;
    std::unique_ptr<State> m;
    const std::atomic<bool>* m_stop = nullptr;
    bool m_stopped = false;
    std::string m_spillFolder;
    std::uint64_t m_spillAbove = 0;
    std::size_t m_spillChunk = 0;
    std::string m_error;
};

// A record the index found. The catalogue bytes at offset must hold a record
// of the kind and name length given; the caller checks before trusting them.
struct IndexHit {
    std::uint64_t offset = 0;
    std::uint32_t folder = 0; // ordinal of the row's folder (the folder itself for a folder row)
    std::uint8_t nameLength = 0;
    bool isFolder = false;
    std::uint32_t record = 0; // position among the catalogue's records
};

// A read-only view of index bytes (usually a mapped file). open() checks the
// header and the sizes of the sections; every other part (block, signature
// row, chunk of folders) is checked when a query first reads it, so a
// selective search checks little. Nothing is trusted before it is checked,
// and no input, however damaged, reads outside the bytes.
class NameIndexView {
public:
    bool open(const char* data, std::size_t size);
    // Off only to fuzz the structure checks, which must hold on their own:
    // whatever the bytes, with or without checksums, no read leaves them.
    void setChecksumsChecked(bool on) { m_checksums = on; }

    CatalogIdentity identity() const { return m_identity; }
    std::string_view catalogPath() const { return m_path; }
    std::uint32_t recordCount() const { return m_recordCount; }
    std::uint32_t folderCount() const { return m_folderCount; }

    enum class Answer {
        Done,     // hits hold every record whose folded name contains the text
        Declined, // a text the index cannot answer (it holds a separator byte)
        Wide,     // more blocks may hold the text than the caller wanted to read
        Damaged,  // a checksum or a structure check failed
    };
    // foldedText: the search text as NameMatcher compares it case-blind
    // (normalizeText with lower-casing). Hits come in file order. widest:
    // the largest share of blocks worth reading (texts under 3 bytes may be in
    // any block); beyond it the answer is Wide and nothing is read. Indexes of
    // catalogues too small for signatures are read whole.
    Answer find(std::string_view foldedText, bool foldersOnly, std::vector<IndexHit>& hits,
                double widest = 1.0) const;

    // A folder's raw name and its parent (kNoParent for a root).
    static constexpr std::uint32_t kNoParent = UINT32_MAX;
    // Checks the folder's entry and name (and its neighbours', once); false:
    // damaged, the folder may not be used.
    bool folderIntact(std::uint32_t folder) const;
    std::string_view folderName(std::uint32_t folder) const;
    std::uint32_t folderParent(std::uint32_t folder) const;

private:
    bool blockIntact(std::uint32_t block) const;
    bool candidateBlocks(std::string_view text, std::vector<std::uint64_t>& bits) const;
    Answer searchRange(std::uint32_t first, std::uint32_t end, std::string_view text,
                       bool foldersOnly, std::vector<IndexHit>& hits) const;

    bool m_checksums = true;
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    CatalogIdentity m_identity;
    std::string_view m_path;
    std::uint32_t m_recordCount = 0;
    std::uint32_t m_blockRecords = 1;
    std::uint32_t m_blockCount = 0;
    std::uint32_t m_folderCount = 0;
    std::uint64_t m_blobBytes = 0;
    std::uint64_t m_rowWords = 0;
    std::uint32_t m_signatureBits = 0;
    std::uint64_t m_folderNameBytes = 0;
    mutable std::vector<unsigned char> m_checkedFolderChunks; // 0 not yet, 1 intact, 2 damaged
    const unsigned char* m_blocks = nullptr;
    const unsigned char* m_blockSums = nullptr;
    const unsigned char* m_folders = nullptr;
    const unsigned char* m_folderNames = nullptr;
    const unsigned char* m_folderSums = nullptr;
    const unsigned char* m_rowSums = nullptr;
    const unsigned char* m_rows = nullptr;
    const unsigned char* m_lengths = nullptr;
    const unsigned char* m_blob = nullptr;
};

} // namespace ocat
