#include "drives/DriveList.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Any text read as /proc/self/mountinfo must parse without a crash or an
// out-of-bounds read; decoding never makes a field longer than it was, and
// a line gives at most one entry.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    auto parsed = ocat::parseMountInfo(text);
    if (parsed.size() > lines + 1)
        std::abort();
    for (const auto& line : parsed) {
        if (line.mountPoint.size() > size || line.fsType.size() > size ||
            line.source.size() > size)
            std::abort();
    }
    return 0;
}
