#pragma once

// The name index's file format and the pieces its builder and its reader
// share. Internal to src/search/index.

#include "NameIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ocat::nameindex {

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

inline constexpr char kMagic[8] = {'O', 'C', 'N', 'A', 'M', 'E', 'I', 'X'};
inline constexpr std::uint32_t kVersion = 6;
inline constexpr std::size_t kHeaderBytes = 128;
inline constexpr std::size_t kChecksumAt = 104;
inline constexpr std::size_t kBlockEntryBytes = 16;          // record offset, folders before
inline constexpr std::size_t kBlockRowBytes = kBlockEntryBytes + 8; // and a checksum
inline constexpr std::uint32_t kMostBlockRecords = 4096;
inline constexpr std::uint64_t kMostPathBytes = 65536; // (paths are at most PATH_MAX)
// The first read of an index: the header, the row fills and a path of up to
// some 700 bytes (a longer one takes a second read).
inline constexpr std::size_t kFirstRead = 2048;
// Bits of a block's signature: one per gram of its names, a gram being
// kIndexGramBytes bytes at each position of a folded name. One gram a
// position: setting a name's bits is most of the time a build takes.
inline constexpr std::uint32_t kSignatureBits = 1024;
inline constexpr std::size_t kGram = kIndexGramBytes;
static_assert(kGram == 4 || kGram == 5, "a gram is four or five bytes");
inline constexpr std::uint32_t kFewestFilteredBlocks = 64;
inline constexpr std::uint32_t kFolderChunk = 128; // folders under one checksum

// Name bytes below kNameFloor are raised to it before their grams are
// taken, and a text holding any byte up to it is left to the scan: names
// with control bytes are too rare to need grams of their own.
inline constexpr unsigned char kNameFloor = 3;

inline std::uint64_t pad8(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

template <class T>
inline T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}


// Fletcher-style sums over 64-bit words, four lanes at once: cheap enough to
// check every block a query reads, and any changed byte or swapped word shows.
std::uint64_t checksum(const unsigned char* p, std::size_t n, std::uint64_t seed = 0);
inline std::uint64_t checksum(std::string_view s, std::uint64_t seed = 0)
{
    return checksum(reinterpret_cast<const unsigned char*>(s.data()), s.size(), seed);
}

// The eight bytes from position p of a name held as big-endian words (a
// zero word past its end): byte p is the top byte.
inline std::uint64_t bytesAt(const std::uint64_t* words, std::size_t p)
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
inline constexpr std::uint32_t kGramFactor = 0x9E3779B1u;
inline constexpr std::uint32_t kFirstByteFactor = 0x85EBCA77u;

inline std::uint32_t gramBit(std::uint64_t x)
{
    static_assert(kSignatureBits == 1024, "ten bits");
    const auto last4 = static_cast<std::uint32_t>(x >> (64 - 8 * kGram));
    const std::uint32_t first = kGram == 5 ? static_cast<std::uint32_t>(x >> 56) : 0;
    return (last4 * kGramFactor + first * kFirstByteFactor) >> 22;
}
// Set bits in n words.
std::uint64_t countBits(const std::uint64_t* w, std::size_t n);

} // namespace ocat::nameindex
