#include "drives/ArchiveLister.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Without the archive library every input would be "unlisted": nothing fuzzed.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string problem;
    if (!ocat::ArchiveLister::loadLibrary(problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

// Any bytes given as an archive are listed whole or not at all, without a
// crash or an out-of-bounds read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ocat::ArchiveLister::ReadAt read = [&](std::uint64_t offset, void* buffer, std::size_t want) -> ssize_t {
        if (offset >= size)
            return 0;
        std::size_t n = std::min<std::uint64_t>(want, size - offset);
        std::memcpy(buffer, data + offset, n);
        return static_cast<ssize_t>(n);
    };
    ocat::Catalog catalog;
    std::uint32_t root = catalog.addFolder(ocat::kNoFolder, "/disc");
    ocat::ScanResult result;
    ocat::ArchiveLister lister;
    auto outcome = lister.list(read, size, "a.zip", root, catalog, result);
    if (outcome != ocat::ArchiveLister::Outcome::Listed && catalog.folders().size() != 1)
        __builtin_trap(); // an archive that was not listed must leave nothing behind
    return 0;
}
