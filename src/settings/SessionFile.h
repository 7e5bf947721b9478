#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ocat {

// A session (.ocs): an ini-format file whose section "Catalogues" lists
// catalogue paths, one key per catalogue.
inline constexpr std::string_view kSessionSection = "Catalogues";

struct SessionContents {
    bool ok = false;
    std::string error; // "Cannot open file %s: reason" when !ok
    // The section holds at least one key; without it the file opens as an
    // empty session that has never been saved.
    bool hasCatalogues = false;
    // Every key's value in file order, whatever the key names.
    std::vector<std::string> paths;
};

SessionContents readSessionFile(const std::string& path);

// The catalogues a session opens: paths in order, those with no file behind
// them dropped, a path equal (byte for byte) to an earlier one skipped.
std::vector<std::string>
sessionCatalogues(const std::vector<std::string>& paths,
                  const std::function<bool(const std::string&)>& exists = {});

// A file (not a folder) is at path.
bool catalogFileExists(const std::string& path);

struct SessionWriteResult {
    bool ok = false;
    std::string error; // "Unable to write to %s", for the user
    std::string reason; // what the system said, for a closer look
};

// Rewrites the section "Catalogues" of the session file with keys 0..n-1
// holding the paths in order; every other byte of an existing file is kept.
// The file is replaced atomically: on failure it is left as it was.
SessionWriteResult writeSessionFile(const std::string& path,
                                    const std::vector<std::string>& catalogues);

} // namespace ocat
