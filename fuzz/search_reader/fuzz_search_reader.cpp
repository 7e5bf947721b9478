#include "../FuzzSupport.h"
#include "catalog/CatalogFile.h"
#include "search/NameMatcher.h"
#include "search/SearchEngine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Input: one byte of options (bit 0 case-sensitive, bit 1 folders only, bits
// 2-4 the length of the search text), the search text, then the bytes of a
// catalogue file. The search must neither crash nor read out of bounds, and
// its rows must be exactly those that parsing the same bytes into a tree and
// matching every name one by one gives.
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
    const std::size_t textLen = std::min<std::size_t>((flags >> 2) & 7, size - 1);
    ocat::SearchOptions options;
    options.caseSensitive = flags & 1;
    options.foldersOnly = flags & 2;
    options.text.assign(reinterpret_cast<const char*>(data + 1), textLen);
    const char* file = reinterpret_cast<const char*>(data + 1 + textLen);
    const std::size_t fileSize = size - 1 - textLen;

    static ocat::fuzz::MemoryFile memory;
    memory.assign(file, fileSize);
    std::vector<ocat::CatalogSource> list{{memory.path(), "c"}};

    std::string got;
    ocat::SearchOutcome outcome =
        ocat::searchAllCatalogs(list, options, [&](const ocat::SearchRow& r) {
            got += std::string(r.name) + "|" + std::string(r.folder) + "|" +
                   std::to_string(r.folderIndex) + "\n";
        });

    ocat::Catalog catalog;
    ocat::IoResult parsed = ocat::parseCatalog(file, fileSize, catalog);
    ocat::NameMatcher matcher(options.text, options.caseSensitive);
    std::string expected;
    // Unsorted, folders stand in file order: node index = folder ordinal.
    for (std::uint32_t f = 0; f < catalog.folders().size(); ++f) {
        std::string path = catalog.folderPath(f);
        std::uint32_t root = f;
        while (catalog.folder(root).parent != ocat::kNoFolder)
            root = catalog.folder(root).parent;
        char s = ocat::folderSeparator(catalog.folder(root).name());
        if (path.empty() || path.back() != s)
            path += s;
        if (matcher.matches(catalog.folder(f).name()))
            expected +=
                std::string(catalog.folder(f).name()) + "|" + path + "|" + std::to_string(f) + "\n";
        if (!options.foldersOnly)
            for (const auto& rec : catalog.filesOf(f))
                if (matcher.matches(rec.name()))
                    expected +=
                        std::string(rec.name()) + "|" + path + "|" + std::to_string(f) + "\n";
    }
    bool damaged = !outcome.problems.empty() &&
                   outcome.problems[0].result.status == ocat::IoResult::Status::Damaged;
    if (got != expected || damaged != (parsed.status == ocat::IoResult::Status::Damaged)) {
        std::fprintf(stderr, "search rows:\n%s\nexpected:\n%s\n", got.c_str(), expected.c_str());
        std::abort();
    }
    return 0;
}
