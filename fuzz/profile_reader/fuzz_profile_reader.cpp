#include "settings/ProfileFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

// Input: the bytes of a session file. Reading must not crash, and rewriting
// the section "Catalogues" with the values read must give them back and keep
// every other section as it was.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ocat::ProfileFile file(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<ocat::ProfileFile::Entry> read = file.entries("Catalogues");
    std::vector<ocat::ProfileFile::Entry> renumbered;
    for (std::size_t i = 0; i < read.size(); ++i)
        renumbered.push_back({std::to_string(i), read[i].value});

    ocat::ProfileFile rewritten = file;
    try {
        rewritten.replaceSection("Catalogues", renumbered);
    } catch (const std::invalid_argument&) {
        // Only a value with a lone CR in it (a line break to the writer) is refused.
        for (const auto& e : read)
            if (e.value.find('\r') != std::string::npos)
                return 0;
        std::abort();
    }
    bool same = rewritten.entries("Catalogues") == renumbered;
    for (const char* other : {"Other", "catalogues2", ""})
        same = same && rewritten.entries(other) == file.entries(other);
    if (!same) {
        std::fprintf(stderr, "rewriting changed the file:\n%s\n---\n%s\n", file.bytes().c_str(),
                     rewritten.bytes().c_str());
        std::abort();
    }
    return 0;
}
