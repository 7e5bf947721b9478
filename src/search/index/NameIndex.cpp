#include "NameIndex.h"
#include "NameIndexFormat.h"

#include "search/CaseFold.h"
#include "search/ProcessorFeatures.h"

#include "catalog/CatalogFile.h"
#include "catalog/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ocat {
namespace nameindex {

// Fletcher-style sums over 64-bit words, four lanes at once: cheap enough to
// check every block a query reads, and any changed byte or swapped word shows.
std::uint64_t checksum(const unsigned char* p, std::size_t n, std::uint64_t seed)
{
    std::uint64_t a[4] = {0x243F6A8885A308D3ull ^ seed, 0x13198A2E03707344ull,
                          0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
    std::uint64_t b[4] = {n, 0, 0, 0};
    for (; n >= 32; p += 32, n -= 32) {
        for (int i = 0; i < 4; ++i) {
            a[i] += load<std::uint64_t>(p + 8 * i);
            b[i] += a[i];
        }
    }
    for (; n >= 8; p += 8, n -= 8) {
        a[0] += load<std::uint64_t>(p);
        b[0] += a[0];
    }
    std::uint64_t w = n;
    for (std::size_t i = 0; i < n; ++i)
        w ^= std::uint64_t{p[i]} << (8 * i + 8);
    a[1] += w;
    b[1] += a[1];
    // Each sum goes through a full mix on its own: combined plainly, a change
    // in the top bits of one could cancel one in the other.
    auto mix = [](std::uint64_t x) {
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    };
    std::uint64_t h = 0;
    for (int i = 0; i < 4; ++i) {
        h = mix(h ^ a[i]);
        h = mix(h ^ b[i]);
    }
    return h;
}

// Set bits in n words; with the processor's own instruction where it has
// one (the portable build calls a library routine for each word).
static __attribute__((target("popcnt"))) std::uint64_t countBitsFast(const std::uint64_t* w, std::size_t n)
{
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += static_cast<std::uint64_t>(__builtin_popcountll(w[i]));
    return count;
}

std::uint64_t countBits(const std::uint64_t* w, std::size_t n)
{
    static const bool fast = processorHasPopcnt();
    if (fast)
        return countBitsFast(w, n);
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += static_cast<std::uint64_t>(__builtin_popcountll(w[i]));
    return count;
}

} // namespace nameindex

using namespace nameindex;

namespace {

// The rows of a folded text's grams, each once.
std::vector<std::uint32_t> signatureRowsOf(std::string_view text)
{
    std::vector<std::uint64_t> words(text.size() / 8 + 2, 0);
    for (std::size_t i = 0; i < text.size(); ++i)
        words[i / 8] |= std::uint64_t{static_cast<unsigned char>(text[i])} << (56 - 8 * (i % 8));
    std::vector<std::uint32_t> rows;
    for (std::size_t p = 0; p + kGram <= text.size(); ++p)
        rows.push_back(gramBit(bytesAt(words.data(), p)));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// First occurrence of text (not empty) in [p, end), or null.
const unsigned char* findText(const unsigned char* p, const unsigned char* end, std::string_view text)
{
    const std::size_t n = text.size();
    if (static_cast<std::size_t>(end - p) < n)
        return nullptr;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    if (n == 1)
        return static_cast<const unsigned char*>(std::memchr(p, t[0], static_cast<std::size_t>(end - p)));
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(t[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(t[n - 1]));
    while (static_cast<std::size_t>(end - p) >= n + 15) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1));
        unsigned m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(z, last))));
        while (m) {
            const unsigned char* q = p + __builtin_ctz(m);
            if (std::memcmp(q + 1, t + 1, n - 2) == 0)
                return q;
            m &= m - 1;
        }
        p += 16;
    }
#endif
    for (; static_cast<std::size_t>(end - p) >= n; ++p)
        if (*p == t[0] && std::memcmp(p + 1, t + 1, n - 1) == 0)
            return p;
    return nullptr;
}

} // namespace

CatalogIdentity identityFromStat(const struct stat& st)
{
    CatalogIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

std::optional<CatalogIdentity> identityOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return identityFromStat(st);
}


std::size_t IndexBytes::readUpTo(std::uint64_t offset, std::size_t n, unsigned char* out) const
{
    if (m_fd < 0) {
        if (offset >= m_size)
            return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_size - offset));
        if (n)
            std::memcpy(out, m_data + offset, n);
        return n;
    }
    return readAt(m_fd, out, n, offset);
}

bool IndexBytes::read(std::uint64_t offset, std::size_t n, unsigned char* out) const
{
    if (n > m_size || offset > m_size - n)
        return false;
    return readUpTo(offset, n, out) == n;
}

NameIndexView::~NameIndexView()
{
    if (m_mapped)
        ::munmap(const_cast<unsigned char*>(m_mapped), static_cast<std::size_t>(m_source.size()));
}

// Maps the file the view reads, if it still has the size it had when opened
// (a file cut short would fault under the reader); otherwise it stays read
// in pieces, and a read that falls short is damage. Index files are only
// ever replaced by rename, never cut in place.
void NameIndexView::mapWhole() const
{
    struct stat st {};
    if (m_mapped || m_source.fd() < 0 || ::fstat(m_source.fd(), &st) != 0 ||
        static_cast<std::uint64_t>(st.st_size) != m_source.size() || m_source.size() == 0 ||
        m_source.size() > SIZE_MAX)
        return;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(m_source.size()), PROT_READ, MAP_PRIVATE,
                     m_source.fd(), 0);
    if (p != MAP_FAILED)
        m_mapped = static_cast<const unsigned char*>(p);
}

const unsigned char* NameIndexView::fetch(std::uint64_t at, std::uint64_t bytes,
                                          std::vector<unsigned char>& buffer) const
{
    if (bytes > m_source.size() || at > m_source.size() - bytes)
        return nullptr;
    if (m_mapped)
        return m_mapped + at;
    buffer.resize(static_cast<std::size_t>(bytes) + 1); // never empty: data() is then a pointer
    return m_source.read(at, static_cast<std::size_t>(bytes), buffer.data()) ? buffer.data() : nullptr;
}

bool NameIndexView::open(const IndexBytes& source)
{
    if (m_mapped) {
        ::munmap(const_cast<unsigned char*>(m_mapped), static_cast<std::size_t>(m_source.size()));
        m_mapped = nullptr;
    }
    m_open = false;
    m_source = source;
    m_folderChunks.clear();
    m_chunkStarts.clear();
    m_known.clear();
    // The header, the path and the row fills (nearly always) in one read. A
    // file opened without its size is taken to be as long as its header says:
    // a read past its true end falls short, which is damage.
    const bool sized = source.size() != IndexBytes::kUnknownSize;
    std::uint64_t size = source.size();
    std::vector<unsigned char> head(kFirstRead + 1);
    const std::size_t got =
        source.readUpTo(0, sized ? std::min<std::uint64_t>(size, kFirstRead) : kFirstRead, head.data());
    if (got < kHeaderBytes)
        return false;
    const unsigned char* p = head.data();
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0 || load<std::uint32_t>(p + 8) != kVersion)
        return false;
    m_blockRecords = load<std::uint32_t>(p + 12);
    m_identity.device = load<std::uint64_t>(p + 16);
    m_identity.inode = load<std::uint64_t>(p + 24);
    m_identity.size = load<std::uint64_t>(p + 32);
    m_identity.modifiedNs = load<std::int64_t>(p + 40);
    m_identity.changedNs = load<std::int64_t>(p + 48);
    m_recordCount = load<std::uint32_t>(p + 56);
    m_blockCount = load<std::uint32_t>(p + 60);
    m_folderCount = load<std::uint32_t>(p + 64);
    const std::uint32_t signatureBits = load<std::uint32_t>(p + 68);
    const std::uint64_t pathBytes = load<std::uint32_t>(p + 72);
    const std::uint64_t reserved = load<std::uint64_t>(p + 80);
    m_rowWords = load<std::uint64_t>(p + 88);
    m_folderBytes = load<std::uint64_t>(p + 96);
    const std::uint64_t storedSum = load<std::uint64_t>(p + kChecksumAt);

    if (m_blockRecords == 0 || m_blockRecords > kMostBlockRecords || m_folderCount > m_recordCount ||
        (signatureBits != kSignatureBits && signatureBits != 0) ||
        m_blockCount != (m_recordCount + std::uint64_t{m_blockRecords} - 1) / m_blockRecords ||
        m_rowWords != std::uint64_t{m_blockCount} / 64 + 1 || m_folderBytes > size ||
        pathBytes > kMostPathBytes || reserved != 0)
        return false;
    // Each section is bounded before the next is placed, so no sum overflows.
    std::uint64_t at = kHeaderBytes;
    bool fits = true;
    auto take = [&](std::uint64_t bytes) {
        if (!fits || bytes > size || at > size - bytes) {
            fits = false;
            return std::uint64_t{0};
        }
        const std::uint64_t s = at;
        at += bytes;
        return s;
    };
    take(pad8(pathBytes));
    m_fills = take(signatureBits);
    take(pad8(at) - at);
    const std::uint64_t tablesEnd = at;
    m_blocks = take((std::uint64_t{m_blockCount} + 1) * kBlockRowBytes);
    m_folderDirectory = take((std::uint64_t{m_folderCount} + kFolderChunk - 1) / kFolderChunk * 8 + 16);
    m_folderChunksAt = take(m_folderBytes);
    m_signatureBits = signatureBits;
    m_rows = take(std::uint64_t{signatureBits} * (m_rowWords + 1) * 8);
    if (!fits || (sized && at != size))
        return false;
    if (!sized)
        m_source = IndexBytes(source.fd(), at);

    if (tablesEnd > got) {
        if (!sized && got < kFirstRead)
            return false; // the file ends within its tables
        head.resize(static_cast<std::size_t>(tablesEnd) + 1);
        if (!m_source.read(0, static_cast<std::size_t>(tablesEnd), head.data()))
            return false;
        p = head.data();
    }
    std::uint64_t sum = checksum(p, kChecksumAt);
    sum = checksum(p + kChecksumAt + 8, static_cast<std::size_t>(tablesEnd - kChecksumAt - 8), sum);
    if (m_checksums && sum != storedSum)
        return false;

    m_path.assign(reinterpret_cast<const char*>(p) + kHeaderBytes, static_cast<std::size_t>(pathBytes));
    m_rowFills.resize(signatureBits);
    if (signatureBits)
        std::memcpy(m_rowFills.data(), p + m_fills, signatureBits);
    m_open = true;
    return true;
}

bool NameIndexView::folderIntact(std::uint32_t folder) const
{
    if (!m_open || folder >= m_folderCount)
        return false;
    const std::uint32_t chunk = folder / kFolderChunk;
    const std::size_t chunkCount = (std::size_t{m_folderCount} + kFolderChunk - 1) / kFolderChunk;
    if (m_folderChunks.empty()) {
        m_folderChunks.resize(chunkCount);
        // The directory, once: checked whole, its starts in order within the chunks.
        std::vector<unsigned char> buffer;
        const std::size_t bytes = (chunkCount + 1) * 8;
        const unsigned char* d = fetch(m_folderDirectory, bytes + 8, buffer);
        if (!d || (m_checksums && checksum(d, bytes) != load<std::uint64_t>(d + bytes)))
            return false;
        std::vector<std::uint64_t> starts(chunkCount + 1);
        std::memcpy(starts.data(), d, bytes);
        for (std::size_t k = 0; k < chunkCount; ++k)
            if (starts[k] > starts[k + 1])
                return false;
        if (starts.front() != 0 || starts.back() != m_folderBytes)
            return false;
        m_chunkStarts = std::move(starts);
    }
    if (m_chunkStarts.empty())
        return false; // a damaged directory
    FolderChunk& c = m_folderChunks[chunk];
    if (c.state)
        return c.state == 1;
    if (m_known.count(folder))
        return true; // an ancestor given with a chunk read before
    c.state = 2;
    const std::uint32_t first = chunk * kFolderChunk;
    const std::uint32_t n = std::min(first + kFolderChunk, m_folderCount) - first;
    const std::uint64_t bytes = m_chunkStarts[chunk + 1] - m_chunkStarts[chunk];
    std::vector<unsigned char> buffer;
    const unsigned char* d = bytes >= 16 ? fetch(m_folderChunksAt + m_chunkStarts[chunk], bytes, buffer) : nullptr;
    if (!d || (m_checksums && checksum(d + 8, static_cast<std::size_t>(bytes - 8), chunk) !=
                                  load<std::uint64_t>(d)))
        return false;
    const std::uint32_t m = load<std::uint32_t>(d + 8);
    const std::uint64_t namesAt = 16 + std::uint64_t{m} * 8 + (std::uint64_t{m} + 1) * 4;
    if (m < n || namesAt > bytes)
        return false;
    c.folders.resize(m);
    c.parents.resize(m);
    c.nameStarts.resize(std::size_t{m} + 1);
    for (std::uint32_t k = 0; k < m; ++k) {
        c.folders[k] = load<std::uint32_t>(d + 16 + std::size_t{k} * 8);
        c.parents[k] = load<std::uint32_t>(d + 20 + std::size_t{k} * 8);
    }
    std::memcpy(c.nameStarts.data(), d + 16 + std::size_t{m} * 8, (std::size_t{m} + 1) * 4);
    if (c.nameStarts[0] != 0 || c.nameStarts[m] > bytes - namesAt)
        return false;
    // Folders in increasing order, the chunk's own last and in full, every
    // parent before its folder and given here: a path never leaves the chunk.
    const std::uint32_t ancestors = m - n;
    for (std::uint32_t k = 0; k < m; ++k) {
        const std::uint32_t parent = c.parents[k];
        if ((k > 0 && c.folders[k] <= c.folders[k - 1]) ||
            (k < ancestors ? c.folders[k] >= first : c.folders[k] != first + (k - ancestors)) ||
            (parent != kNoParent && (parent >= c.folders[k] ||
                                     !std::binary_search(c.folders.begin(), c.folders.begin() + k, parent))) ||
            c.nameStarts[k] > c.nameStarts[k + 1] || c.nameStarts[k + 1] - c.nameStarts[k] > kMaxNameBytes)
            return false;
    }
    c.names.assign(reinterpret_cast<const char*>(d + namesAt), c.nameStarts[m]);
    c.ancestors = ancestors;
    c.state = 1;
    for (std::uint32_t k = 0; k < ancestors; ++k)
        m_known.try_emplace(c.folders[k], chunk, k);
    return true;
}

bool NameIndexView::folderAt(std::uint32_t folder, const FolderChunk*& chunk, std::uint32_t& k) const
{
    const std::uint32_t own = folder / kFolderChunk;
    if (folder < m_folderCount && own < m_folderChunks.size() && m_folderChunks[own].state == 1) {
        chunk = &m_folderChunks[own];
        k = chunk->ancestors + folder % kFolderChunk;
        return true;
    }
    auto it = m_known.find(folder);
    if (it == m_known.end())
        return false;
    chunk = &m_folderChunks[it->second.first];
    k = it->second.second;
    return true;
}

std::string_view NameIndexView::folderName(std::uint32_t folder) const
{
    const FolderChunk* c;
    std::uint32_t k;
    if (!folderAt(folder, c, k))
        return {};
    return std::string_view(c->names).substr(c->nameStarts[k], c->nameStarts[k + 1] - c->nameStarts[k]);
}

std::uint32_t NameIndexView::folderParent(std::uint32_t folder) const
{
    const FolderChunk* c;
    std::uint32_t k;
    if (!folderAt(folder, c, k))
        return kNoParent;
    return c->parents[k];
}

// Narrows bits (a bit per block) towards the blocks whose signature holds
// every gram of the text: the sparsest rows first, and no more once another
// row would likely rule out less than a block (each candidate block costs a
// read or two; each row costs one). False on damage.
bool NameIndexView::candidateBlocks(std::string_view text, std::vector<std::uint64_t>& bits) const
{
    std::vector<std::uint32_t> wanted = signatureRowsOf(text);
    std::stable_sort(wanted.begin(), wanted.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return m_rowFills[a] < m_rowFills[b]; });
    const std::size_t rowBytes = static_cast<std::size_t>(m_rowWords + 1) * 8;
    std::uint64_t candidates = m_blockCount;
    for (std::uint32_t h : wanted) {
        const unsigned fill = m_rowFills[h];
        if (fill == 255 || static_cast<double>(candidates) * (255 - fill) < 255.0)
            break; // (rows come sparsest first: the rest rule out fewer)
        const unsigned char* row = fetch(m_rows + std::uint64_t{h} * rowBytes, rowBytes, m_rowBuffer);
        if (!row || (m_checksums && checksum(row + 8, rowBytes - 8, h) != load<std::uint64_t>(row)))
            return false;
        for (std::size_t w = 0; w < bits.size(); ++w)
            bits[w] &= load<std::uint64_t>(row + 8 + w * 8);
        candidates = countBits(bits.data(), bits.size());
        if (candidates == 0)
            break; // no block is left: the other rows cannot add one
    }
    return true;
}

// Reads pieces of the bytes, in increasing order and not overlapping, into
// one buffer; pieces less than kWorthJoining apart come in one read, which
// costs less than a read of its own (the bytes between are copied, unused).
bool NameIndexView::gather(const IndexBytes& source, const unsigned char* mapped,
                           const std::vector<Piece>& pieces, std::vector<unsigned char>& buffer,
                           std::vector<const unsigned char*>& out) const
{
    constexpr std::uint64_t kWorthJoining = 1024;
    out.assign(pieces.size(), nullptr);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < pieces.size();) {
        const std::uint64_t from = pieces[i].at;
        std::uint64_t to = from + pieces[i].bytes;
        for (++i; i < pieces.size() && pieces[i].at >= to && pieces[i].at - to < kWorthJoining; ++i)
            to = pieces[i].at + pieces[i].bytes;
        if (to > source.size() || to < from)
            return false;
        total += to - from;
    }
    if (total > source.size())
        return false;
    if (mapped) {
        for (std::size_t i = 0; i < pieces.size(); ++i)
            out[i] = mapped + pieces[i].at;
        return true;
    }
    buffer.resize(static_cast<std::size_t>(total) + 1);
    std::uint64_t put = 0;
    for (std::size_t i = 0; i < pieces.size();) {
        const std::size_t firstPiece = i;
        const std::uint64_t from = pieces[i].at;
        std::uint64_t to = from + pieces[i].bytes;
        for (++i; i < pieces.size() && pieces[i].at >= to && pieces[i].at - to < kWorthJoining; ++i)
            to = pieces[i].at + pieces[i].bytes;
        if (!source.read(from, static_cast<std::size_t>(to - from), buffer.data() + put))
            return false;
        for (std::size_t k = firstPiece; k < i; ++k)
            out[k] = buffer.data() + put + (pieces[k].at - from);
        put += to - from;
    }
    return true;
}

// Reads and checks the rows of the runs' blocks, reads their records from
// the catalogue, and searches their case-folded names, block by block.
NameIndexView::Answer NameIndexView::searchRuns(const std::vector<Run>& runs, std::string_view text,
                                                bool foldersOnly, const IndexBytes& catalogue,
                                                std::vector<IndexHit>& hits) const
{
    // The rows first: they say where the records are.
    m_pieces.clear();
    for (const Run& r : runs)
        m_pieces.push_back({m_blocks + std::uint64_t{r.first} * kBlockRowBytes,
                            (std::uint64_t{r.end - r.first} + 1) * kBlockRowBytes});
    if (!gather(m_source, m_mapped, m_pieces, m_entryBuffer, m_entries))
        return Answer::Damaged;
    m_pieces.clear();
    for (std::size_t k = 0; k < runs.size(); ++k) {
        for (std::uint32_t b = runs[k].first; b < runs[k].end; ++b) {
            const unsigned char* e = m_entries[k] + std::size_t{b - runs[k].first} * kBlockRowBytes;
            const unsigned char* next = e + kBlockRowBytes;
            const std::uint64_t records =
                std::min<std::uint64_t>(std::uint64_t{b} * m_blockRecords + m_blockRecords, m_recordCount) -
                std::uint64_t{b} * m_blockRecords;
            if (load<std::uint64_t>(e) >= load<std::uint64_t>(next) ||
                load<std::uint64_t>(next) > m_identity.size ||
                load<std::uint64_t>(next) - load<std::uint64_t>(e) < records * kRecordHeaderBytes ||
                load<std::uint32_t>(e + 8) > load<std::uint32_t>(next + 8) ||
                load<std::uint32_t>(next + 8) > m_folderCount)
                return Answer::Damaged;
            unsigned char both[2 * kBlockEntryBytes]; // the entry and the next, as summed
            std::memcpy(both, e, kBlockEntryBytes);
            std::memcpy(both + kBlockEntryBytes, next, kBlockEntryBytes);
            if (m_checksums && checksum(both, sizeof both, b) != load<std::uint64_t>(e + kBlockEntryBytes))
                return Answer::Damaged;
        }
        const std::uint64_t start = load<std::uint64_t>(m_entries[k]);
        const std::uint64_t end =
            load<std::uint64_t>(m_entries[k] + std::size_t{runs[k].end - runs[k].first} * kBlockRowBytes);
        if (!m_pieces.empty() && m_pieces.back().at + m_pieces.back().bytes > start)
            return Answer::Damaged; // runs' records overlap
        m_pieces.push_back({start, end - start});
    }
    // A catalogue that falls short of the offsets is no longer the one indexed.
    if (!gather(catalogue, nullptr, m_pieces, m_recordBuffer, m_records))
        return Answer::Damaged;

    for (std::size_t k = 0; k < runs.size(); ++k) {
        const std::uint64_t runStart = load<std::uint64_t>(m_entries[k]);
        for (std::uint32_t block = runs[k].first; block < runs[k].end; ++block) {
            const unsigned char* e = m_entries[k] + std::size_t{block - runs[k].first} * kBlockRowBytes;
            std::uint64_t offset = load<std::uint64_t>(e);
            const std::uint64_t end = load<std::uint64_t>(e + kBlockRowBytes);
            std::uint64_t folders = load<std::uint32_t>(e + 8);
            const std::uint64_t firstRecord = std::uint64_t{block} * m_blockRecords;
            const std::uint64_t recordsEnd = std::min<std::uint64_t>(firstRecord + m_blockRecords, m_recordCount);
            for (std::uint64_t record = firstRecord; record < recordsEnd; ++record) {
                const unsigned char* r = m_records[k] + (offset - runStart);
                if (end - offset < kRecordHeaderBytes || end - offset < kRecordHeaderBytes + r[18])
                    return Answer::Damaged;
                const unsigned char kind = r[0];
                const unsigned char length = r[18];
                folders += kind == 0;
                // Files before the first folder, and unknown kinds, make no row.
                const bool row = kind == 0 || (kind == 1 && folders > 0 && !foldersOnly);
                if (row && nameHolds(std::string_view(reinterpret_cast<const char*>(r) + kRecordHeaderBytes, length), text)) {
                    if (folders == 0 || folders > m_folderCount)
                        return Answer::Damaged;
                    IndexHit h;
                    h.offset = offset;
                    h.folder = static_cast<std::uint32_t>(folders - 1);
                    h.nameLength = length;
                    h.isFolder = kind == 0;
                    h.record = static_cast<std::uint32_t>(record);
                    std::memcpy(&h.size, r + 2, 8);
                    std::memcpy(&h.modified, r + 10, 8);
                    h.nameAt = m_hitNames.size();
                    m_hitNames.append(reinterpret_cast<const char*>(r) + kRecordHeaderBytes, length);
                    hits.push_back(h);
                }
                offset += kRecordHeaderBytes + length;
            }
            // The records must fill the block exactly, with the folders the next row counts.
            if (offset != end || folders != load<std::uint32_t>(e + kBlockRowBytes + 8))
                return Answer::Damaged;
        }
    }
    return Answer::Done;
}

// Whether the case-folded name holds the folded text (the empty text is in every name).
bool NameIndexView::nameHolds(std::string_view name, std::string_view text) const
{
    if (text.empty())
        return true;
    bool ascii = true;
    for (char c : name)
        ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        if (name.size() < text.size())
            return false; // (folding keeps an ASCII name's length)
        m_folded.resize(name.size());
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            m_folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        }
    } else {
        normalizeText(name, true, m_folded);
    }
    const auto* p = reinterpret_cast<const unsigned char*>(m_folded.data());
    return findText(p, p + m_folded.size(), text) != nullptr;
}

NameIndexView::Answer NameIndexView::find(std::string_view foldedText, bool foldersOnly,
                                          std::vector<IndexHit>& hits, const CatalogueOpener& catalogue,
                                          double widest) const
{
    hits.clear();
    m_hitNames.clear();
    if (!m_open)
        return Answer::Damaged;
    for (char c : foldedText)
        if (static_cast<unsigned char>(c) <= kNameFloor)
            return Answer::Declined;
    if (m_blockCount == 0)
        return Answer::Done;
    std::vector<std::uint64_t> bits((m_blockCount + 63) / 64, ~std::uint64_t{0});
    if (m_blockCount % 64)
        bits.back() = (std::uint64_t{1} << (m_blockCount % 64)) - 1;
    if (foldedText.size() >= kGram && m_signatureBits != 0 && !candidateBlocks(foldedText, bits))
        return Answer::Damaged;
    if (widest < 1.0 && m_signatureBits != 0) { // (without signatures the index is small)
        const std::uint64_t candidates = countBits(bits.data(), bits.size());
        if (static_cast<double>(candidates) > widest * m_blockCount)
            return Answer::Wide;
    }
    // Candidate blocks are read in runs: blocks a few apart join a run
    // (reading the blocks between costs less than the reads saved).
    constexpr std::uint32_t kJoinGap = 4;
    constexpr std::uint32_t kMostRunBlocks = 1024;
    auto nextCandidate = [&](std::uint32_t from) {
        for (std::uint32_t w = from / 64; w < bits.size(); ++w) {
            const std::uint64_t left = from / 64 == w ? bits[w] & (~std::uint64_t{0} << (from % 64)) : bits[w];
            if (left)
                return w * 64 + static_cast<std::uint32_t>(__builtin_ctzll(left));
        }
        return m_blockCount;
    };
    std::vector<Run> runs;
    for (std::uint32_t b = nextCandidate(0); b < m_blockCount;) {
        std::uint32_t e = b + 1;
        for (std::uint32_t next = nextCandidate(e); next < m_blockCount && next - e <= kJoinGap &&
                                                    next + 1 - b <= kMostRunBlocks;
             next = nextCandidate(e))
            e = next + 1;
        runs.push_back({b, e});
        b = nextCandidate(e);
    }
    // Two reads a run against a fault for every 64 KiB touched (the kernel
    // maps pages around the one asked for) and the mapping's own cost.
    const std::size_t mappedAbove =
        m_mappedAbove != SIZE_MAX - 1
            ? m_mappedAbove
            : std::max<std::size_t>(64, static_cast<std::size_t>(m_source.size() >> 15));
    if (runs.size() > mappedAbove)
        mapWhole();
    // At most kMostRunBlocks blocks at once, to bound the buffers.
    const IndexBytes* records = nullptr; // the catalogue, opened for the first block
    std::vector<Run> batch;
    std::uint32_t inBatch = 0;
    for (std::size_t r = 0; r <= runs.size(); ++r) {
        if (r == runs.size() || (inBatch + (runs[r].end - runs[r].first) > kMostRunBlocks && !batch.empty())) {
            if (!records && !batch.empty() && !(records = catalogue()))
                return Answer::Damaged; // gone, or no longer the file indexed
            if (Answer a = batch.empty() ? Answer::Done : searchRuns(batch, foldedText, foldersOnly, *records, hits);
                a != Answer::Done) {
                hits.clear();
                return a;
            }
            batch.clear();
            inBatch = 0;
            if (r == runs.size())
                break;
        }
        batch.push_back(runs[r]);
        inBatch += runs[r].end - runs[r].first;
    }
    return Answer::Done;
}

} // namespace ocat
