#include "catalog/CatalogFile.h"

#include <cstdint>

// Any bytes must parse without a crash or an out-of-bounds read, and what was
// read must write back (when storable) without a fault.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ocat::Catalog catalog;
    ocat::parseCatalog(reinterpret_cast<const char*>(data), size, catalog);
    catalog.sortTree();
    if (ocat::checkStorable(catalog).empty())
        (void)ocat::serializeCatalog(catalog);
    for (std::uint32_t i = 0; i < catalog.folders().size(); ++i)
        (void)catalog.folderPath(i);
    return 0;
}
