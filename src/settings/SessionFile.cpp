/*
 * Keeps the session's catalogue paths as the key values of one section of an ini file, handled
 * through ProfileFile. readWhole loads a file whole with POSIX calls and tells a missing file
 * apart from other failures. readSessionFile returns the section's values in file order, and
 * sessionCatalogues drops repeated paths and paths that do not exist. writeSessionFile rewrites
 * only that section of the existing file and saves the bytes through AtomicFile.
 */
#include "SessionFile.h"

#include "ProfileFile.h"
#include "catalog/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace ocat {

namespace {
// Sessions are small; a bigger file is not one, and reading it whole would
// only cost memory.
constexpr off_t kMaxSessionBytes = 64 << 20;

enum class ReadStatus { Ok, Missing, Failed };

// Missing is returned only when open fails with ENOENT; reason holds the system message even then.
ReadStatus readWhole(const std::string& path, std::string& bytes, std::string& reason)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    }
    struct stat st {};
    // If fstat fails, st stays zeroed, so the reason becomes "not a regular file".
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return ReadStatus::Failed;
    }
    // The size is checked before reading and again at 747, since the file can grow while it is
    // read; the limit is 64 MiB (67,108,864 bytes).
    if (st.st_size > kMaxSessionBytes) {
        reason = "too large for a session file";
        ::close(fd);
        return ReadStatus::Failed;
    }
    bytes.clear();
    char block[65536];
    for (;;) {
        ssize_t n = ::read(fd, block, sizeof block);
        // An interrupted read is retried instead of failing.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = std::strerror(errno);
            ::close(fd);
            return ReadStatus::Failed;
        }
        if (n == 0)
            break;
        bytes.append(block, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(kMaxSessionBytes)) {
            reason = "too large for a session file";
            ::close(fd);
            return ReadStatus::Failed;
        }
    }
    ::close(fd);
    return ReadStatus::Ok;
}
} // namespace

SessionContents readSessionFile(const std::string& path)
{
    SessionContents result;
    std::string bytes, reason;
    if (readWhole(path, bytes, reason) != ReadStatus::Ok) {
        result.error = "Cannot open file " + path + ": " + reason;
        return result;
    }
    ProfileFile file(std::move(bytes));
    // Keys are ignored and only values are kept, so a key written twice gives two paths.
    for (ProfileFile::Entry& e : file.entries(kSessionSection))
        result.paths.push_back(std::move(e.value));
    result.hasCatalogues = !result.paths.empty();
    result.ok = true;
    return result;
}

bool catalogFileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<std::string> sessionCatalogues(const std::vector<std::string>& paths,
                                           const std::function<bool(const std::string&)>& exists)
{
    std::vector<std::string> result;
    // seen holds views into the strings of paths, which outlive the loop. A path already kept is
    // skipped without calling exists again, and an empty exists falls back to catalogFileExists.
    std::unordered_set<std::string_view> seen;
    for (const std::string& p : paths) {
        if (seen.contains(p) || !(exists ? exists(p) : catalogFileExists(p)))
            continue;
        seen.insert(p);
        result.push_back(p);
    }
    return result;
}

SessionWriteResult writeSessionFile(const std::string& path,
                                    const std::vector<std::string>& catalogues)
{
    SessionWriteResult result;
    // Set first so every early return carries it; it is cleared only on success.
    result.error = "Unable to write to " + path;
    // The other sections of an existing file are kept, so a file that is
    // there but cannot be read is not overwritten.
    std::string bytes;
    switch (readWhole(path, bytes, result.reason)) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::Missing:
        // A missing file starts the write from empty bytes, with no reason left over.
        bytes.clear();
        result.reason.clear();
        break;
    case ReadStatus::Failed:
        return result;
    }
    ProfileFile file(std::move(bytes));
    std::vector<ProfileFile::Entry> entries;
    entries.reserve(catalogues.size());
    for (std::size_t i = 0; i < catalogues.size(); ++i)
        entries.push_back({std::to_string(i), catalogues[i]});
    try {
        file.replaceSection(kSessionSection, entries);
    } catch (const std::invalid_argument&) {
        // The numeric keys and the fixed section name always pass, so only a path can make
        // replaceSection throw.
        result.reason = "a catalogue path holds a line break";
        return result;
    }
    AtomicFile out(path);
    // When open or commit fails, AtomicFile's error becomes the reason.
    if (!out.open()) {
        result.reason = out.error();
        return result;
    }
    out.write(file.bytes());
    if (!out.commit()) {
        result.reason = out.error();
        return result;
    }
    result.ok = true;
    result.error.clear();
    return result;
}

} // namespace ocat
