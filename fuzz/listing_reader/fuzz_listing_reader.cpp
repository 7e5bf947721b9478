#include "../FuzzSupport.h"
#include "catalog/CatalogFile.h"
#include "export/Listing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
struct StringSink : ocat::ListingSink {
    std::string text;
    void write(std::string_view t) override { text += t; }
};
} // namespace

// Input: one byte of options (bit 0 custom layout, bit 1 full paths, bit 2
// indent, bits 3-5 the level limit, 7 for all, bit 6 made in parts of a few
// records on two threads), then the bytes of a catalogue file. Listing the file straight from disk
// must neither crash nor read out of bounds, and when it lists, it must give the lines of the
// loaded catalogue byte for byte.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ocat::fuzz::useUtf8Locale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const unsigned flags = data[0];
    ocat::ListingOptions options;
    options.layout =
        flags & 1 ? ocat::ListingOptions::Layout::Custom : ocat::ListingOptions::Layout::Columns;
    options.fullPaths = flags & 2;
    options.indent = flags & 4;
    unsigned level = (flags >> 3) & 7;
    options.levelLimit = level == 7 ? -1 : static_cast<int>(level);
    options.pathWidth = 12;
    if (flags & 64) {
        options.threads = 2;
        options.partBytes = 1 + size % 97;
    }
    options.separators = ocat::LocaleSeparators::fromSystem();
    const char* file = reinterpret_cast<const char*>(data + 1);
    const std::size_t fileSize = size - 1;

    static ocat::fuzz::MemoryFile memory;
    memory.assign(file, fileSize);
    const std::string path = memory.path();

    StringSink got;
    ocat::FileListing listing = ocat::listCatalogFile(path, nullptr, options, got);
    if (listing.status != ocat::FileListing::Status::Listed)
        return 0;

    // Loading is parsing the same bytes and sorting the tree.
    ocat::Catalog catalog;
    ocat::IoResult loaded = ocat::parseCatalog(file, fileSize, catalog);
    catalog.sortTree();
    StringSink expected;
    if (!catalog.empty())
        ocat::generateListing(catalog, catalog.roots().front(), options, expected);
    if (got.text != expected.text || loaded.status != listing.io.status) {
        std::fprintf(stderr, "from the file:\n%s\nfrom the tree:\n%s\n", got.text.c_str(),
                     expected.text.c_str());
        std::abort();
    }
    return 0;
}
