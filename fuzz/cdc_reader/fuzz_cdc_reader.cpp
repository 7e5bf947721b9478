#include "../FuzzSupport.h"
#include "catalog/CatalogFile.h"
#include "catalog/RecordReader.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ocat::fuzz::useUtf8Locale();
    return 0;
}

// Any bytes must parse without a crash or an out-of-bounds read, and what was
// read must write back (when storable) without a fault. Read from a file in
// blocks barely bigger than a record, so nearly every record crosses a
// refill, the records must be the ones read from memory, cut at the same place.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    static ocat::fuzz::MemoryFile file;
    file.assign(bytes, size);
    ocat::RecordReader memory(bytes, size);
    ocat::RecordReader blocks(file.open(), ocat::kRecordHeaderBytes + 255 + size % 701);
    std::string description;
    bool headerFromMemory = memory.readHeader(nullptr);
    if (headerFromMemory != blocks.readHeader(&description))
        std::abort();
    if (headerFromMemory) {
        ocat::CatalogRecord a, b;
        for (;;) {
            bool more = memory.next(a);
            if (more != blocks.next(b))
                std::abort();
            if (!more)
                break;
            if (a.kind != b.kind || a.depth != b.depth || a.placed != b.placed ||
                a.name != b.name || std::memcmp(a.header, b.header, ocat::kRecordHeaderBytes) != 0)
                std::abort();
        }
    }
    if (memory.damaged() != blocks.damaged() || memory.recordsRead() != blocks.recordsRead()) {
        std::fprintf(stderr, "damaged %d/%d after %u/%u records\n", memory.damaged(),
                     blocks.damaged(), memory.recordsRead(), blocks.recordsRead());
        std::abort();
    }

    ocat::Catalog catalog;
    ocat::parseCatalog(bytes, size, catalog);
    if (catalog.description != description)
        std::abort();
    catalog.sortTree();
    if (ocat::checkStorable(catalog).empty())
        (void)ocat::serializeCatalog(catalog);
    for (std::uint32_t i = 0; i < catalog.folders().size(); ++i)
        (void)catalog.folderPath(i);
    return 0;
}
