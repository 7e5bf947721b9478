#include "NameIndex.h"

#include "search/CaseFold.h"
#include "search/ProcessorFeatures.h"

#include "catalog/AtomicFile.h"
#include "catalog/CatalogFile.h"
#include "catalog/FileDescriptor.h"
#include "catalog/RecordReader.h"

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
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OCAT_WIDE_GRAMS 1
#include <immintrin.h>
#endif

namespace ocat {

// The file, all integers little-endian, every section 8-aligned:
//   header (128 bytes)
//   canonical catalogue path
//   row fills: signatureBits bytes, the share of blocks each signature row
//     holds (rounded up; 255 = every block), padded to 8; read with the header, so a
//     query reads its sparsest rows first and stops once few blocks are left
//   -- the header's checksum covers the three above; the rest is checked
//      piece by piece as a query reads it, so a search that reads little
//      checks little --
//   blocks: blockCount + 1 rows {u64 offset of the block's first record in
//     the catalogue, u32 folders before it, u32 0, u64 checksum of this
//     row's first 16 bytes and the next row's (seeded with the block's
//     number)}; the last row only closes the one before. A candidate block is
//     verified against the catalogue's own records, read from that offset to
//     the next block's: the index holds no copy of the names.
//   folder directory: where each chunk of 128 folders starts in the chunks
//     (u64, from their start), one more for where they end, then a u64
//     checksum of these; read once, when a row first needs a folder
//   folder chunks, each read whole in one piece: {u64 checksum (seeded with
//     the chunk's number) of the rest; u32 m (entries), u32 0; m entries
//     {u32 folder, u32 parent} in increasing order of folder: the ancestors
//     of the chunk's folders that lie before it, then its own folders; m + 1
//     u32 name starts (from the names); the raw names (as in the catalogue)}
//     padded to 8. With its ancestors beside it, a chunk gives the whole
//     path of each of its folders.
//   signature rows (none for few blocks): signatureBits rows, each its u64
//     checksum (seeded with the row's number) then a bit per block (u64
//     words): row h has the bit of every block holding a gram (kGram bytes
//     of a folded name) that hashes to h
namespace {

constexpr char kMagic[8] = {'O', 'C', 'N', 'A', 'M', 'E', 'I', 'X'};
constexpr std::uint32_t kVersion = 6;
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kChecksumAt = 104;
constexpr std::size_t kBlockEntryBytes = 16;          // record offset, folders before
constexpr std::size_t kBlockRowBytes = kBlockEntryBytes + 8; // and a checksum
constexpr std::uint32_t kMostBlockRecords = 4096;
constexpr std::uint64_t kMostPathBytes = 65536; // (paths are at most PATH_MAX)
// The first read of an index: the header, the row fills and a path of up to
// some 700 bytes (a longer one takes a second read).
constexpr std::size_t kFirstRead = 2048;
// Bits of a block's signature: one per gram of its names, a gram being
// kIndexGramBytes bytes at each position of a folded name. One gram a
// position: setting a name's bits is most of the time a build takes.
constexpr std::uint32_t kSignatureBits = 1024;
constexpr std::size_t kGram = kIndexGramBytes;
static_assert(kGram == 4 || kGram == 5, "a gram is four or five bytes");
constexpr std::uint32_t kFewestFilteredBlocks = 64;
constexpr std::uint32_t kFolderChunk = 128; // folders under one checksum

// Name bytes below kNameFloor are raised to it before their grams are
// taken, and a text holding any byte up to it is left to the scan: names
// with control bytes are too rare to need grams of their own.
constexpr unsigned char kNameFloor = 3;


std::uint64_t pad8(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

template <class T>
T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}


// Fletcher-style sums over 64-bit words, four lanes at once: cheap enough to
// check every block a query reads, and any changed byte or swapped word shows.
std::uint64_t checksum(const unsigned char* p, std::size_t n, std::uint64_t seed = 0)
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

std::uint64_t checksum(std::string_view s, std::uint64_t seed = 0)
{
    return checksum(reinterpret_cast<const unsigned char*>(s.data()), s.size(), seed);
}

// The eight bytes from position p of a name held as big-endian words (a
// zero word past its end): byte p is the top byte.
std::uint64_t bytesAt(const std::uint64_t* words, std::size_t p)
{
    const unsigned shift = 8 * static_cast<unsigned>(p % 8);
    const std::uint64_t w = words[p / 8];
    const std::uint64_t next = words[p / 8 + 1];
    return (w << shift) | ((next >> 1) >> (63 - shift)); // (no shift by 64)
}

// The signature bit of the gram at the top of x: the top bits of 32-bit
// products, which depend on every bit of the gram (low bits of a product
// depend only on the low bits of the gram). A five-byte gram is its last
// four bytes and its first, each with its own factor. 32-bit products, so
// eight positions go through one vector multiply.
constexpr std::uint32_t kGramFactor = 0x9E3779B1u;
constexpr std::uint32_t kFirstByteFactor = 0x85EBCA77u;

std::uint32_t gramBit(std::uint64_t x)
{
    static_assert(kSignatureBits == 1024, "ten bits");
    const auto last4 = static_cast<std::uint32_t>(x >> (64 - 8 * kGram));
    const std::uint32_t first = kGram == 5 ? static_cast<std::uint32_t>(x >> 56) : 0;
    return (last4 * kGramFactor + first * kFirstByteFactor) >> 22;
}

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

// Set bits in n words; with the processor's own instruction where it has
// one (the portable build calls a library routine for each word).
__attribute__((target("popcnt"))) std::uint64_t countBitsFast(const std::uint64_t* w, std::size_t n)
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
