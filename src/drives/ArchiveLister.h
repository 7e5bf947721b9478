#pragma once

#include "catalog/Catalog.h"
#include "drives/Scanner.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace ocat {

// Lists the entries of zip, 7z and tar archives (compressed or not) met
// during a scan as a folder of the archive's name holding its tree. Folders
// whose names start with a dot are left out with their contents, as on disc.
// An archive that cannot be listed whole (damaged, unsupported, nesting
// deeper or naming entries longer than a catalogue can store) adds nothing:
// the caller records it as a plain file, and it is counted in
// ScanResult::archivesUnlisted.
class ArchiveLister {
public:
    enum class Outcome { Listed, Unlisted, Stopped };

    // Reads up to size bytes at offset into buffer: the count read, or -1.
    using ReadAt = std::function<ssize_t(std::uint64_t offset, void* buffer, std::size_t size)>;

    // Loads the archive library, on the first call only. False when it cannot
    // be loaded, with problem set to "Cannot list archives: " and a reason
    // naming the library and its package: a scan asked to list archives
    // fails then rather than record every archive as a plain file.
    static bool loadLibrary(std::string& problem);

    // Whether a file of this name is taken for an archive (by its extension).
    static bool looksLikeArchive(std::string_view name);

    // Lists the archive whose bytes read gives (size bytes in all) as a new
    // folder called name under parent. Counts folders, files and bytes in
    // result; Unlisted also counts it in result.archivesUnlisted. Polls
    // observer for a stop request at every entry.
    Outcome list(const ReadAt& read, std::uint64_t size, std::string_view name,
                 std::uint32_t parent, Catalog& catalog, ScanResult& result,
                 ScanObserver* observer = nullptr) const;

    // The same for the archive file name inside the open folder dirFd.
    Outcome listAt(int dirFd, const char* name, std::uint32_t parent, Catalog& catalog,
                   ScanResult& result, ScanObserver* observer = nullptr) const;
};

} // namespace ocat
