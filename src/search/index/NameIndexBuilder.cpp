#include "NameIndex.h"
#include "NameIndexFormat.h"

#include "search/CaseFold.h"
#include "search/ProcessorFeatures.h"

#include "catalog/AtomicFile.h"
#include "catalog/CatalogFile.h"
#include "catalog/RecordReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OCAT_WIDE_GRAMS 1
#include <immintrin.h>
#endif

// Building a catalogue's name index (the reader is in NameIndex.cpp).

namespace ocat {

using namespace nameindex;

namespace {

// A growable byte buffer that is never zero-filled: the builder writes every
// byte it keeps, and kSlack bytes past the end may be written word-wide.
class ByteBuffer {
public:
    static constexpr std::size_t kSlack = 16;

    unsigned char* data() { return m_data.get(); }
    const unsigned char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    void clear() { m_size = 0; }
    // Room for n more bytes (and the slack); the pointer is where they go.
    unsigned char* room(std::size_t n)
    {
        if (m_capacity - m_size < n + kSlack)
            grow(m_size + n + kSlack);
        return m_data.get() + m_size;
    }
    void reserve(std::size_t n)
    {
        if (n + kSlack > m_capacity)
            grow(n + kSlack);
    }
    void added(std::size_t n) { m_size += n; }
    void append(const void* p, std::size_t n)
    {
        if (n == 0)
            return; // p may be null then, which memcpy does not allow
        std::memcpy(room(n), p, n);
        m_size += n;
    }
    template <class T>
    void put(T v)
    {
        append(&v, sizeof v);
    }
    void padTo8()
    {
        const std::size_t n = static_cast<std::size_t>(pad8(m_size)) - m_size;
        std::memset(room(n), 0, n);
        m_size += n;
    }
    std::string_view view() const
    {
        return {reinterpret_cast<const char*>(m_data.get()), m_size};
    }

private:
    void grow(std::size_t need)
    {
        const std::size_t capacity = std::max(need, m_capacity * 2);
        auto bigger = std::make_unique_for_overwrite<unsigned char[]>(capacity);
        if (m_size)
            std::memcpy(bigger.get(), m_data.get(), m_size);
        m_data = std::move(bigger);
        m_capacity = capacity;
    }

    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::uint64_t bytesOf(unsigned char b) { return 0x0101010101010101ull * b; }

// Folds eight ASCII bytes as normalizeText does (A-Z to a-z) and raises the
// bytes below kNameFloor to it. Carries only run towards later bytes, so
// whatever follows the name in the word cannot change its bytes.
std::uint64_t foldAsciiWord(std::uint64_t w)
{
    const std::uint64_t fromA = w + bytesOf(0x80 - 'A');
    const std::uint64_t pastZ = w + bytesOf(0x80 - 'Z' - 1);
    w += (fromA & ~pastZ & kHighBits) >> 2;
    const std::uint64_t belowFloor = ~(w + bytesOf(0x80 - kNameFloor)) & kHighBits;
    return w | (belowFloor >> 7) * kNameFloor;
}

// Copies a name (at most 255 bytes) 16 bytes at a time when the source
// holds the rounded-up length (the target has the slack): an inline memcpy of
// a short, varying length becomes a `rep movs`, slow to start.
void copyName(unsigned char* to, const char* from, std::size_t n, const char* fromEnd)
{
    if (static_cast<std::size_t>(fromEnd - from) >= ((n + 15) & ~std::size_t{15})) {
        for (std::size_t i = 0; i < n; i += 16)
            std::memcpy(to + i, from + i, 16);
    } else {
        std::memcpy(to, from, n);
    }
}

// The builder gathers the signature rows of a block's grams (a few hundred)
// before setting them in the tile, so cutting a name's grams needs no branch
// on its length: that length is random, and a loop over its positions was
// mispredicted once or twice a name. Each cutter appends the row of the gram
// at each position of a name (the same rows whichever cutter) and returns
// how many; it may write 8 rows past them.
constexpr std::size_t kNotAscii = SIZE_MAX;
// Rows gathered before they are set even within a block (a name adds at most
// one a byte), and the room a name's cut must find.
constexpr std::size_t kGramRowsSet = 1024;
constexpr std::size_t kGramRowsRoom = kMaxNameBytes + 16;

// A folded name's n bytes at f, readable 16 bytes past its end (bytes there
// are in no gram).
std::size_t cutFoldedGramsPlain(const unsigned char* f, std::size_t n, std::uint32_t* out)
{
    std::size_t used = 0;
    for (std::size_t p = 0; p + kGram <= n; ++p)
        out[used++] = gramBit(__builtin_bswap64(load<std::uint64_t>(f + p)));
    return used;
}

// A raw name's n bytes at raw, readable up to the next multiple of 32 (and
// 32 at least): folded into `folded` (room for that many and 16 more) when
// plain ASCII, kNotAscii otherwise (the caller folds it in full).
std::size_t cutGramsPlain(const unsigned char* raw, std::size_t n, unsigned char* folded,
                          std::uint32_t* out)
{
    const std::size_t words = (n + 7) / 8;
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < words; ++k) {
        std::uint64_t w = load<std::uint64_t>(raw + 8 * k);
        if (k + 1 == words)
            w &= ~std::uint64_t{0} >> (8 * (words * 8 - n));
        any |= w;
        const std::uint64_t f = foldAsciiWord(w);
        std::memcpy(folded + 8 * k, &f, 8);
    }
    if ((any & kHighBits) != 0)
        return kNotAscii;
    return cutFoldedGramsPlain(folded, n, out);
}

#if defined(OCAT_WIDE_GRAMS)
// The rows at `at` and the seven positions after it, eight 32-bit lanes at
// once; w holds the 16 folded bytes from `at` in each half. Rows of
// positions past the name's grams are stored but not counted (the next
// store covers them).
__attribute__((target("avx2"))) inline void putGramRows8(__m256i w, std::ptrdiff_t at, std::ptrdiff_t grams,
                                                        std::uint32_t* out, std::size_t& used)
{
    // Lane j: the last four bytes of the gram at j, most significant first,
    // and for five-byte grams its first byte.
    const __m256i last4 = kGram == 5
        ? _mm256_shuffle_epi8(w, _mm256_setr_epi8(4, 3, 2, 1, 5, 4, 3, 2, 6, 5, 4, 3, 7, 6, 5, 4,
                                                  8, 7, 6, 5, 9, 8, 7, 6, 10, 9, 8, 7, 11, 10, 9, 8))
        : _mm256_shuffle_epi8(w, _mm256_setr_epi8(3, 2, 1, 0, 4, 3, 2, 1, 5, 4, 3, 2, 6, 5, 4, 3,
                                                  7, 6, 5, 4, 8, 7, 6, 5, 9, 8, 7, 6, 10, 9, 8, 7));
    __m256i product = _mm256_mullo_epi32(last4, _mm256_set1_epi32(static_cast<int>(kGramFactor)));
    if (kGram == 5) {
        const __m256i first = _mm256_shuffle_epi8(
            w, _mm256_setr_epi8(0, -128, -128, -128, 1, -128, -128, -128, 2, -128, -128, -128, 3, -128, -128,
                                -128, 4, -128, -128, -128, 5, -128, -128, -128, 6, -128, -128, -128, 7, -128,
                                -128, -128));
        product = _mm256_add_epi32(
            product, _mm256_mullo_epi32(first, _mm256_set1_epi32(static_cast<int>(kFirstByteFactor))));
    }
    const std::ptrdiff_t left = grams - at;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + used), _mm256_srli_epi32(product, 22));
    used += static_cast<std::size_t>(left < 0 ? 0 : (left > 8 ? 8 : left));
}

__attribute__((target("avx2"))) inline __m256i broadcast16(const unsigned char* p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) std::size_t cutFoldedGramsWide(const unsigned char* f, std::size_t n,
                                                               std::uint32_t* out)
{
    const auto grams = static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(kGram) + 1;
    std::size_t used = 0;
    for (std::ptrdiff_t at = 0; at < grams; at += 8)
        putGramRows8(broadcast16(f + at), at, grams, out, used);
    return used;
}

// A-Z to a-z and bytes below kNameFloor raised to it, as foldAsciiWord.
__attribute__((target("avx2"))) inline __m256i foldAscii32(__m256i v)
{
    const __m256i upper = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('A' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('Z' + 1), v));
    v = _mm256_add_epi8(v, _mm256_and_si256(upper, _mm256_set1_epi8(0x20)));
    return _mm256_max_epu8(v, _mm256_set1_epi8(static_cast<char>(kNameFloor)));
}

// As cutGramsPlain. A name of up to 32 bytes (nearly all) is folded and cut
// in registers, its first three groups of positions always (no branch on its
// length).
__attribute__((target("avx2"))) std::size_t cutGramsWide(const unsigned char* raw, std::size_t n,
                                                         unsigned char* folded, std::uint32_t* out)
{
    if (n <= 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw));
        const unsigned inName = n == 32 ? ~0u : (1u << n) - 1;
        if (static_cast<unsigned>(_mm256_movemask_epi8(v)) & inName)
            return kNotAscii;
        v = foldAscii32(v);
        const __m128i first = _mm256_castsi256_si128(v);
        const __m128i second = _mm256_extracti128_si256(v, 1);
        const auto grams = static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(kGram) + 1;
        std::size_t used = 0;
        putGramRows8(_mm256_broadcastsi128_si256(first), 0, grams, out, used);
        putGramRows8(_mm256_broadcastsi128_si256(_mm_alignr_epi8(second, first, 8)), 8, grams, out, used);
        putGramRows8(_mm256_broadcastsi128_si256(second), 16, grams, out, used);
        // Most names have no gram there, so the branch is well predicted.
        if (grams > 24)
            putGramRows8(_mm256_broadcastsi128_si256(_mm_srli_si128(second, 8)), 24, grams, out, used);
        return used;
    }
    for (std::size_t k = 0; k < n; k += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + k));
        const unsigned inName = n - k >= 32 ? ~0u : (1u << (n - k)) - 1;
        if (static_cast<unsigned>(_mm256_movemask_epi8(v)) & inName)
            return kNotAscii;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(folded + k), foldAscii32(v));
    }
    return cutFoldedGramsWide(folded, n, out);
}
#endif

} // namespace

struct NameIndexBuilder::State {
    ByteBuffer head; // header, then the path
    ByteBuffer blocks;
    ByteBuffer blockSums;
    ByteBuffer folders;
    ByteBuffer folderNames;
    ByteBuffer folderDirectory;
    ByteBuffer folderChunks;
    ByteBuffer rowFills;
    std::vector<std::uint64_t> rows;
    std::vector<std::uint32_t> ancestorStamps;
    std::string folded;   // a name that is not plain ASCII, folded in full
    unsigned char foldedAscii[kMaxNameBytes + 48] = {};
    unsigned char nameCopy[kMaxNameBytes + 33] = {}; // a name at the end of the reader's buffer
    std::vector<std::uint32_t> lastAtDepth = std::vector<std::uint32_t>(kMaxLevel + 2, 0);
    // Signature rows of the grams of the block's names so far, not yet in the tile.
    std::vector<std::uint32_t> gramRows = std::vector<std::uint32_t>(kGramRowsSet + kGramRowsRoom);
    // Signatures of up to 64 blocks a tile, already bit-sliced: word h holds
    // bit h of each block's signature. Tiles are copied out eight at a time,
    // a row's eight words side by side: one at a time, each of the 1,024
    // words went to a cache line of its own.
    static constexpr std::uint32_t kTilesAtOnce = 8;
    std::uint64_t tiles[kTilesAtOnce][kSignatureBits] = {};
    std::vector<std::string_view> pieces;
};

NameIndexBuilder::NameIndexBuilder() : m(std::make_unique<State>()) {}
NameIndexBuilder::~NameIndexBuilder() = default;

const std::vector<std::string_view>& NameIndexBuilder::pieces() const { return m->pieces; }

std::uint64_t NameIndexBuilder::size() const
{
    std::uint64_t n = 0;
    for (std::string_view p : m->pieces)
        n += p.size();
    return n;
}

bool NameIndexBuilder::build(RecordReader& in, const CatalogIdentity& identity,
                             std::string_view catalogPath, std::uint32_t blockRecords)
{
    State& s = *m;
    s.pieces.clear();
    m_stopped = false;
    if (blockRecords == 0 || blockRecords > kMostBlockRecords || catalogPath.size() > UINT32_MAX)
        return false;
    if (!in.readHeader(nullptr) || !in.bytesAfterHeader())
        return false;
    const std::uint32_t count = in.recordCount();
    const std::uint64_t after = *in.bytesAfterHeader();
    if (after > identity.size)
        return false;
    std::uint64_t offset = identity.size - after;

    // Sized from what the file can hold, never from the stored count alone
    // (a damaged count is found when the records run out).
    const std::uint64_t fits = std::min<std::uint64_t>(count, after / kRecordHeaderBytes);
    const std::uint64_t fitBlocks = (fits + blockRecords - 1) / blockRecords;
    for (ByteBuffer* b : {&s.head, &s.blocks, &s.folders, &s.folderNames, &s.folderDirectory,
                          &s.folderChunks, &s.rowFills})
        b->clear();
    s.blocks.reserve(static_cast<std::size_t>(fitBlocks + 1) * kBlockRowBytes);
    std::uint32_t folderCount = 0;

    // Signatures are stored bit-sliced (a row per bit, a bit per block), so a
    // query reads only the rows of its grams; 64 blocks are gathered in
    // the tile, then copied out as one word of each row.
    const std::uint64_t rowWords = fitBlocks / 64 + 1;
    const std::uint64_t rowStride = rowWords + 1; // its checksum, then its words
    s.rows.resize(kSignatureBits * rowStride);
    for (auto& tile : s.tiles)
        std::fill(std::begin(tile), std::end(tile), 0); // a failed build may have left bits
    std::uint32_t tilesFlushed = 0;
    std::uint64_t* tile = s.tiles[0];
    // Copies out the tiles gathered since the last copy, up to this one.
    auto flushTiles = [&](std::uint32_t tileIndex) {
        const std::uint32_t first = tilesFlushed;
        const std::uint32_t n = tileIndex + 1 - first;
        for (std::uint32_t h = 0; h < kSignatureBits; ++h) {
            std::uint64_t* to = &s.rows[h * rowStride + 1 + first];
            for (std::uint32_t k = 0; k < n; ++k)
                to[k] = s.tiles[k][h];
        }
        for (std::uint32_t k = 0; k < n; ++k)
            std::fill(std::begin(s.tiles[k]), std::end(s.tiles[k]), 0);
        tilesFlushed = tileIndex + 1;
    };
    // A block's row: where its records start, the folders before it, and a
    // checksum of that and the next row's entry (where it ends), seeded with
    // its number, so a row read for another block fails.
    auto putBlockRow = [&] {
        s.blocks.put<std::uint64_t>(offset);
        s.blocks.put<std::uint32_t>(folderCount);
        s.blocks.put<std::uint32_t>(0);
        s.blocks.put<std::uint64_t>(0);
    };
    auto endBlock = [&](std::uint32_t b) {
        putBlockRow();
        unsigned char* row = s.blocks.data() + std::size_t{b} * kBlockRowBytes;
        unsigned char both[2 * kBlockEntryBytes];
        std::memcpy(both, row, kBlockEntryBytes);
        std::memcpy(both + kBlockEntryBytes, row + kBlockRowBytes, kBlockEntryBytes);
        const std::uint64_t sum = checksum(both, sizeof both, b);
        std::memcpy(row + kBlockEntryBytes, &sum, 8);
        if (b % 64 == 63) {
            const std::uint32_t t = b / 64;
            if (t % State::kTilesAtOnce == State::kTilesAtOnce - 1)
                flushTiles(t);
            tile = s.tiles[(t + 1) % State::kTilesAtOnce];
        }
    };

    putBlockRow();
    CatalogRecord r;
    std::uint32_t blockLeft = blockRecords;
    std::uint32_t block = 0;
    std::uint64_t blockBit = 1;
    std::size_t gramRowsUsed = 0;
    auto setGramRows = [&] {
        const std::uint32_t* rows = s.gramRows.data();
        for (std::size_t i = 0; i < gramRowsUsed; ++i)
            tile[rows[i]] |= blockBit;
        gramRowsUsed = 0;
    };
#if defined(OCAT_WIDE_GRAMS)
    const bool wide = m_wideCut && processorHasAvx2();
    const auto cutWide = cutGramsWide;
    const auto cutFoldedWide = cutFoldedGramsWide;
#else
    const bool wide = false && m_wideCut;
    const auto cutWide = cutGramsPlain;
    const auto cutFoldedWide = cutFoldedGramsPlain;
#endif
    for (std::uint32_t record = 0; record < count; ++record) {
        if (blockLeft == 0) {
            if (block % 64 == 63 && m_stop && m_stop->load(std::memory_order_relaxed)) {
                m_stopped = true;
                return false;
            }
            setGramRows();
            endBlock(block++);
            blockLeft = blockRecords;
            blockBit = std::uint64_t{1} << (block % 64);
        }
        --blockLeft;
        if (!in.next(r))
            return false;
        const std::size_t rawBytes = r.name.size();
        // The name is read straight from the reader's buffer where that holds
        // the bytes the cutter reads past it (32 at least, for a name of none).
        const auto* from = reinterpret_cast<const unsigned char*>(r.name.data());
        const std::size_t readBytes = std::max<std::size_t>(32, (rawBytes + 31) & ~std::size_t{31});
        if (static_cast<std::size_t>(in.bufferEnd() - r.name.data()) < readBytes) {
            std::memcpy(s.nameCopy, from, rawBytes);
            from = s.nameCopy;
        }
        std::uint32_t* rows = s.gramRows.data() + gramRowsUsed;
        std::size_t cut = wide ? cutWide(from, rawBytes, s.foldedAscii, rows)
                               : cutGramsPlain(from, rawBytes, s.foldedAscii, rows);
        if (cut == kNotAscii) {
            normalizeText(r.name, true, s.folded);
            const std::size_t nameBytes = s.folded.size();
            for (char& c : s.folded)
                if (static_cast<unsigned char>(c) < kNameFloor)
                    c = static_cast<char>(kNameFloor);
            s.folded.resize(nameBytes + 16, '\0'); // the bytes the cutter reads past it
            if (s.gramRows.size() < gramRowsUsed + nameBytes + 16) {
                s.gramRows.resize(gramRowsUsed + nameBytes + 16);
                rows = s.gramRows.data() + gramRowsUsed;
            }
            const auto* f = reinterpret_cast<const unsigned char*>(s.folded.data());
            cut = wide ? cutFoldedWide(f, nameBytes, rows) : cutFoldedGramsPlain(f, nameBytes, rows);
        }
        gramRowsUsed += cut;
        if (gramRowsUsed > kGramRowsSet)
            setGramRows();
        if (r.kind == 0) {
            if (r.depth > kMaxLevel || s.folderNames.size() + rawBytes > UINT32_MAX)
                return false;
            s.folders.put<std::uint32_t>(r.depth == 0 ? NameIndexView::kNoParent
                                                       : s.lastAtDepth[r.depth - 1]);
            s.folders.put<std::uint32_t>(static_cast<std::uint32_t>(s.folderNames.size()));
            copyName(s.folderNames.room(rawBytes), r.name.data(), rawBytes, in.bufferEnd());
            s.folderNames.added(rawBytes);
            s.lastAtDepth[r.depth] = folderCount++;
        }
        offset += kRecordHeaderBytes + rawBytes;
    }
    const std::uint32_t blockCount = (count + blockRecords - 1) / blockRecords;
    if (count > 0) {
        const std::uint32_t last = blockCount - 1;
        setGramRows();
        endBlock(last);
        if (tilesFlushed < last / 64 + 1)
            flushTiles(last / 64);
    }
    s.folders.put<std::uint32_t>(NameIndexView::kNoParent);
    s.folders.put<std::uint32_t>(static_cast<std::uint32_t>(s.folderNames.size()));

    // Few blocks are read whole faster than filtered: no signatures then.
    const std::uint32_t signatureBits = blockCount >= kFewestFilteredBlocks ? kSignatureBits : 0;
    std::size_t rowBytes = 0;
    if (signatureBits != 0) {
        for (std::uint32_t h = 0; h < signatureBits; ++h) {
            std::uint64_t* row = &s.rows[h * rowStride];
            // The words past the last tile are no block's.
            std::fill(row + 1 + tilesFlushed, row + rowStride, 0);
            const std::uint64_t set = countBits(row + 1, rowWords);
            // Rounded up: only a row holding every block reads as full.
            const std::uint64_t fill = (set * 255 + blockCount - 1) / blockCount;
            s.rowFills.put<std::uint8_t>(static_cast<std::uint8_t>(
                set == blockCount ? 255 : std::min<std::uint64_t>(fill, 254)));
            row[0] = checksum(reinterpret_cast<const unsigned char*>(row + 1), rowWords * 8, h);
        }
        s.rowFills.padTo8();
        rowBytes = s.rows.size() * 8;
    }

    // The folders in chunks that a query reads in one piece each, with
    // the ancestors they need, so a row's folder path takes one read.
    std::vector<std::uint32_t> chunkEntries;
    s.ancestorStamps.assign(folderCount, 0); // which chunk last took a folder as an ancestor
    for (std::uint32_t first = 0; first < folderCount; first += kFolderChunk) {
        const std::uint32_t last = std::min(first + kFolderChunk, folderCount);
        const unsigned char* f = s.folders.data();
        auto parentOf = [&](std::uint32_t k) { return load<std::uint32_t>(f + std::size_t{k} * 8); };
        auto nameOf = [&](std::uint32_t k) {
            const std::uint32_t from = load<std::uint32_t>(f + std::size_t{k} * 8 + 4);
            return std::string_view(reinterpret_cast<const char*>(s.folderNames.data()) + from,
                                    load<std::uint32_t>(f + std::size_t{k} * 8 + 12) - from);
        };
        chunkEntries.clear();
        const std::uint32_t stamp = first / kFolderChunk + 1;
        for (std::uint32_t k = first; k < last; ++k) {
            for (std::uint32_t p = parentOf(k); p != NameIndexView::kNoParent && p < first;
                 p = parentOf(p)) {
                if (s.ancestorStamps[p] == stamp)
                    break; // (and its ancestors with it)
                s.ancestorStamps[p] = stamp;
                chunkEntries.push_back(p);
            }
        }
        std::sort(chunkEntries.begin(), chunkEntries.end());
        for (std::uint32_t k = first; k < last; ++k)
            chunkEntries.push_back(k);
        s.folderDirectory.put<std::uint64_t>(s.folderChunks.size());
        const std::size_t at = s.folderChunks.size();
        s.folderChunks.put<std::uint64_t>(0);
        s.folderChunks.put<std::uint32_t>(static_cast<std::uint32_t>(chunkEntries.size()));
        s.folderChunks.put<std::uint32_t>(0);
        for (std::uint32_t k : chunkEntries) {
            s.folderChunks.put<std::uint32_t>(k);
            s.folderChunks.put<std::uint32_t>(parentOf(k));
        }
        std::uint32_t nameStart = 0;
        for (std::uint32_t k : chunkEntries) {
            s.folderChunks.put<std::uint32_t>(nameStart);
            nameStart += static_cast<std::uint32_t>(nameOf(k).size());
        }
        s.folderChunks.put<std::uint32_t>(nameStart);
        for (std::uint32_t k : chunkEntries) {
            const std::string_view name = nameOf(k);
            s.folderChunks.append(name.data(), name.size());
        }
        s.folderChunks.padTo8();
        const std::uint64_t sum = checksum(s.folderChunks.data() + at + 8,
                                           s.folderChunks.size() - at - 8, first / kFolderChunk);
        std::memcpy(s.folderChunks.data() + at, &sum, 8);
    }
    s.folderDirectory.put<std::uint64_t>(s.folderChunks.size());
    s.folderDirectory.put<std::uint64_t>(checksum(s.folderDirectory.data(), s.folderDirectory.size()));
    const std::uint64_t folderBytes = s.folderChunks.size();

    ByteBuffer& h = s.head;
    h.append(kMagic, sizeof kMagic);
    h.put<std::uint32_t>(kVersion);
    h.put<std::uint32_t>(blockRecords);
    h.put<std::uint64_t>(identity.device);
    h.put<std::uint64_t>(identity.inode);
    h.put<std::uint64_t>(identity.size);
    h.put<std::int64_t>(identity.modifiedNs);
    h.put<std::int64_t>(identity.changedNs);
    h.put<std::uint32_t>(count);
    h.put<std::uint32_t>(blockCount);
    h.put<std::uint32_t>(folderCount);
    h.put<std::uint32_t>(signatureBits);
    h.put<std::uint32_t>(static_cast<std::uint32_t>(catalogPath.size()));
    h.put<std::uint32_t>(0);
    h.put<std::uint64_t>(0);
    h.put<std::uint64_t>(rowWords);
    h.put<std::uint64_t>(folderBytes);
    h.put<std::uint64_t>(0); // header checksum, filled in below
    h.put<std::uint64_t>(0);
    h.put<std::uint64_t>(0);
    h.append(catalogPath.data(), catalogPath.size());
    h.padTo8();
    h.append(s.rowFills.data(), s.rowFills.size());
    std::uint64_t sum = checksum(h.view().substr(0, kChecksumAt));
    sum = checksum(h.view().substr(kChecksumAt + 8), sum);
    std::memcpy(h.data() + kChecksumAt, &sum, 8);

    s.pieces = {h.view(), s.blocks.view(), s.folderDirectory.view(), s.folderChunks.view(),
                std::string_view(reinterpret_cast<const char*>(s.rows.data()), rowBytes)};
    return true;
}

void NameIndexBuilder::writeTo(AtomicFile& out) const
{
    if (!m->pieces.empty())
        out.write(std::span(m->pieces));
}

std::optional<std::string> buildNameIndexBytes(RecordReader& in, const CatalogIdentity& identity,
                                               std::string_view catalogPath,
                                               std::uint32_t blockRecords)
{
    NameIndexBuilder builder;
    if (!builder.build(in, identity, catalogPath, blockRecords))
        return std::nullopt;
    std::string out;
    out.reserve(static_cast<std::size_t>(builder.size()));
    for (std::string_view piece : builder.pieces())
        out += piece;
    return out;
}

} // namespace ocat
