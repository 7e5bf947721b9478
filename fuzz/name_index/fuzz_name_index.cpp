#include "../FuzzSupport.h"
#include "search/CaseFold.h"
#include "search/index/NameIndex.h"

#include "catalog/CatalogFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Input: one byte choosing the search text and its options (bit 6: skip the
// checksums, so the structure checks are fuzzed on their own), a u32
// (little-endian) giving the size of the index bytes that follow, then the
// bytes of the catalogue the query reads its records from (what is left).
// Opening and querying must neither crash nor read out of bounds, whatever
// the bytes; every hit must lie within the catalogue size the index names,
// and every folder a row would name must be checkable without running off
// its tables.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ocat::fuzz::useUtf8Locale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    static const char* const kTexts[] = {"", "a", "o", "ph", "photo", "readme", "\xC3\xA9",
                                         "x.t", "\xE2\x84\xAA", "zzz"};
    const unsigned pick = data[0];
    std::string folded;
    ocat::normalizeText(kTexts[pick % std::size(kTexts)], true, folded);
    const bool foldersOnly = pick & 0x80;

    std::uint32_t indexSize;
    std::memcpy(&indexSize, data + 1, 4);
    indexSize = static_cast<std::uint32_t>(std::min<std::size_t>(indexSize, size - 5));
    // Copies, so reads past either show up under the sanitizer.
    std::vector<char> bytes(data + 5, data + 5 + indexSize);
    std::vector<char> catalogue(data + 5 + indexSize, data + size);
    ocat::NameIndexView index;
    index.setChecksumsChecked(!(pick & 0x40));
    if (!index.open(bytes.data(), bytes.size()))
        return 0;
    std::vector<ocat::IndexHit> hits;
    const ocat::IndexBytes records(catalogue.data(), catalogue.size());
    if (index.find(folded, foldersOnly, hits, [&] { return &records; }) != ocat::NameIndexView::Answer::Done)
        return 0;
    const std::uint64_t catalogueSize = index.identity().size;
    for (const ocat::IndexHit& h : hits) {
        if (h.offset > catalogueSize ||
            catalogueSize - h.offset < ocat::kRecordHeaderBytes + h.nameLength ||
            h.folder >= index.folderCount() || (foldersOnly && !h.isFolder) ||
            index.hitName(h).size() != h.nameLength) {
            std::fprintf(stderr, "hit out of bounds: offset %llu folder %u\n",
                         static_cast<unsigned long long>(h.offset), h.folder);
            std::abort();
        }
        for (std::uint32_t f = h.folder; f != ocat::NameIndexView::kNoParent;
             f = index.folderParent(f)) {
            if (!index.folderIntact(f))
                break;
            (void)index.folderName(f).size();
        }
    }
    return 0;
}
