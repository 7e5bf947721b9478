/*
 * Lists an archive's entries into the catalogue through a libarchive function table loaded at run
 * time. list() wraps the caller's ReadAt in a Source that serves libarchive's read, skip and seek
 * callbacks. It then reads every header and files each entry into a PendingTree by its path
 * components. Only after the last header, and only if the tree's depth fits under the parent's
 * level, does PendingTree::emit add folders and files to the catalogue, so a failure or a stop
 * adds nothing. listAt() opens a regular file relative to a folder descriptor and hands list() a
 * pread-based ReadAt.
 */
#include "ArchiveLister.h"

#include "catalog/DateTime.h"
#include "drives/DiscLibraries.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ocat {

using disc::ArchiveLibrary;

namespace {

// A catalogue stores names of up to 255 bytes and folders up to level 255.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::uint32_t kMaxLevel = 255;
// Bytes asked of ReadAt per libarchive read, and the size of each Source's buffer.
constexpr std::size_t kReadBlock = 64 * 1024;

// Only ASCII letters are compared without case; other bytes, UTF-8 included, must match exactly.
// Example: "Photos.ZIP" ends with ".zip".
bool endsWithNoCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) {
                          auto lower = [](char c) {
                              return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
                          };
                          return lower(a) == lower(b);
                      });
}

// The archive's tree, gathered in full before anything reaches the
// catalogue, so a damaged archive leaves no trace.
struct PendingFile {
    std::string name;
    // Zero when the archive gives no size; for a symbolic link, the length of its target.
    double size = 0;
    // Zero when the archive gives no time; otherwise the value dateTimeFromUnix makes of it.
    double modified = 0;
};

struct PendingFolder {
    std::string name;
    // Indexes into PendingTree::m_folders, in the order first met.
    std::vector<std::uint32_t> folders;
    std::vector<PendingFile> files;
    // Merges repeated names, so a folder named by its own entry and by the paths of files under it
    // is made once.
    std::unordered_map<std::string, std::uint32_t> folderByName;
};

class PendingTree {
public:
    // Index 0 is the archive's own folder; its name stays empty because emit takes the name from
    // the caller.
    PendingTree() { m_folders.emplace_back(); }

    // The folder at the given components, made as needed; false when a
    // component is a dot-folder (everything below is left out).
    bool folderAt(const std::vector<std::string_view>& parts, std::size_t count, std::uint32_t& out)
    {
        std::uint32_t at = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Only the first count components are checked, so a file such as .profile is kept
            // while a folder such as .git drops everything beneath it.
            if (parts[i].front() == '.')
                return false;
            std::string key(parts[i]);
            auto it = m_folders[at].folderByName.find(key);
            if (it != m_folders[at].folderByName.end()) {
                at = it->second;
                continue;
            }
            // The new folder's index is the size before emplace_back, so m_folders.back() is that
            // folder; m_folders[at] is not held across the push, which may reallocate.
            auto index = static_cast<std::uint32_t>(m_folders.size());
            m_folders[at].folderByName.emplace(key, index);
            m_folders[at].folders.push_back(index);
            m_folders.emplace_back();
            m_folders.back().name = std::move(key);
            at = index;
        }
        out = at;
        return true;
    }
    void addFile(std::uint32_t folder, PendingFile file) { m_folders[folder].files.push_back(std::move(file)); }

    // Depth of the deepest folder below the root, found without recursion: the root alone is 0, a
    // tree holding a/b is 2.
    std::uint32_t depth() const
    {
        std::uint32_t deepest = 0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{0, 0}};
        while (!stack.empty()) {
            auto [at, d] = stack.back();
            stack.pop_back();
            deepest = std::max(deepest, d);
            for (std::uint32_t c : m_folders[at].folders)
                stack.emplace_back(c, d + 1);
        }
        return deepest;
    }

    // Adds the tree under parent, the archive's own folder named name first.
    void emit(Catalog& catalog, std::uint32_t parent, std::string_view name, ScanResult& result) const
    {
        struct Step {
            std::uint32_t pending;
            std::uint32_t node;
            std::size_t next = 0;
        };
        // Depth-first with an explicit stack: each Step remembers its next child, so a folder's
        // subfolders are all added before its own files, and deep trees need no recursion.
        std::vector<Step> stack{{0, catalog.addFolder(parent, name)}};
        ++result.folders;
        std::vector<CatalogFileRecord> records;
        while (!stack.empty()) {
            Step& step = stack.back();
            const PendingFolder& folder = m_folders[step.pending];
            if (step.next < folder.folders.size()) {
                std::uint32_t child = folder.folders[step.next++];
                std::uint32_t node = catalog.addFolder(step.node, m_folders[child].name);
                ++result.folders;
                stack.push_back({child, node});
                // Leave at once: push_back may reallocate the stack and leave step dangling.
                continue;
            }
            // records is reused across folders; appendFiles is called even for a folder with no
            // files.
            records.clear();
            for (const PendingFile& f : folder.files) {
                records.push_back(catalog.makeRecord(f.size, f.modified, f.name));
                ++result.files;
                result.bytes += static_cast<std::uint64_t>(f.size);
            }
            catalog.appendFiles(step.node, records);
            stack.pop_back();
        }
    }

private:
    std::vector<PendingFolder> m_folders;
};

// Feeds libarchive from a ReadAt, with seeking so zip and 7z read their
// directories at the end instead of the whole file.
struct Source {
    const ArchiveLibrary* lib;
    // Points at the caller's ReadAt, which lives for the whole of list().
    const ArchiveLister::ReadAt* read;
    std::uint64_t size;
    // Position of the next read; a seek may move it past size, and a read there returns end of
    // file.
    std::uint64_t offset = 0;
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kReadBlock);

    // Returns up to kReadBlock bytes from buffer, which the next call overwrites. Zero means end
    // of file, both at size and when ReadAt returns 0 early. Example: size 100000 at offset 65536
    // asks for 34464 bytes.
    static la_ssize_t readCallback(archive* a, void* data, const void** out)
    {
        auto* s = static_cast<Source*>(data);
        if (s->offset >= s->size)
            return 0;
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, s->size - s->offset));
        ssize_t n = (*s->read)(s->offset, s->buffer.get(), want);
        if (n < 0) {
            s->lib->archive_set_error(a, EIO, "read error");
            return ARCHIVE_FATAL;
        }
        s->offset += static_cast<std::uint64_t>(n);
        *out = s->buffer.get();
        return n;
    }
    // Clamps the request to what is left, and a negative one to 0, and returns the amount really
    // skipped: a request of 5000 with 3000 left moves and returns 3000.
    static la_int64_t skipCallback(archive*, void* data, la_int64_t request)
    {
        auto* s = static_cast<Source*>(data);
        std::uint64_t left = s->size - std::min(s->offset, s->size);
        std::uint64_t step = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0)), left);
        s->offset += step;
        return static_cast<la_int64_t>(step);
    }
    // Any whence other than SEEK_SET and SEEK_CUR counts from the end. Only a target below zero
    // fails; one past size is accepted and the next read gives end of file.
    static la_int64_t seekCallback(archive*, void* data, la_int64_t offset, int whence)
    {
        auto* s = static_cast<Source*>(data);
        la_int64_t base = whence == SEEK_SET ? 0
                          : whence == SEEK_CUR ? static_cast<la_int64_t>(s->offset)
                                               : static_cast<la_int64_t>(s->size);
        la_int64_t target = base + offset;
        if (target < 0)
            return ARCHIVE_FATAL;
        s->offset = static_cast<std::uint64_t>(target);
        return target;
    }
};

// The free function comes from the loaded table, so the deleter carries the table along.
struct ArchiveCloser {
    const ArchiveLibrary* lib;
    void operator()(archive* a) const { lib->archive_read_free(a); }
};

// Splits an entry's path into its components: "." and empty ones dropped,
// false for a path that climbs out with "..".
bool splitPath(std::string_view path, std::vector<std::string_view>& parts)
{
    // Example: "./a//b/c.txt" gives a, b, c.txt; "a/../b" gives false.
    parts.clear();
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return false;
        parts.push_back(part);
    }
    return true;
}

} // namespace

// archiveLibrary loads once per process, so later calls return the same result, failure included.
bool ArchiveLister::loadLibrary(std::string& problem)
{
    std::string why;
    if (disc::archiveLibrary(why))
        return true;
    problem = "Cannot list archives: " + why;
    return false;
}

bool ArchiveLister::looksLikeArchive(std::string_view name)
{
    static constexpr std::array<std::string_view, 19> kSuffixes = {
        ".zip",    ".7z",      ".tar",   ".tar.gz", ".tgz",     ".tar.bz2", ".tbz",
        ".tbz2",   ".tar.xz",  ".txz",   ".tar.zst", ".tzst",   ".tar.lz",  ".tlz",
        ".tar.lzma", ".tar.Z", ".taz",   ".tar.lz4", ".tar.lzo"};
    // The name must be longer than the suffix, so a file named just ".zip" is not taken. Case is
    // ignored, so ".tar.Z" also matches ".tar.z".
    for (std::string_view s : kSuffixes)
        if (name.size() > s.size() && endsWithNoCase(name, s))
            return true;
    return false;
}

ArchiveLister::Outcome ArchiveLister::list(const ReadAt& read, std::uint64_t size, std::string_view name,
                                           std::uint32_t parent, Catalog& catalog, ScanResult& result,
                                           ScanObserver* observer) const
{
    // Every failure goes through here, so the count and the outcome stay paired; Stopped is not
    // counted.
    auto unlisted = [&] {
        ++result.archivesUnlisted;
        return Outcome::Unlisted;
    };
    // Callers ask loadLibrary() first, to say why nothing can be listed.
    std::string problem;
    const ArchiveLibrary* lib = disc::archiveLibrary(problem);
    if (!lib)
        return unlisted();
    // The deleter frees the handle on every return below.
    std::unique_ptr<archive, ArchiveCloser> a(lib->archive_read_new(), ArchiveCloser{lib});
    if (!a)
        return unlisted();
    // All decompression filters, but only the zip, 7z and tar formats; any other format fails to
    // open or read and is left unlisted.
    lib->archive_read_support_filter_all(a.get());
    lib->archive_read_support_format_zip(a.get());
    lib->archive_read_support_format_7zip(a.get());
    lib->archive_read_support_format_tar(a.get());

    Source source{lib, &read, size};
    // The callbacks must be set before archive_read_open1, which reads the first block through
    // them.
    lib->archive_read_set_callback_data(a.get(), &source);
    lib->archive_read_set_read_callback(a.get(), &Source::readCallback);
    lib->archive_read_set_skip_callback(a.get(), &Source::skipCallback);
    lib->archive_read_set_seek_callback(a.get(), &Source::seekCallback);
    if (lib->archive_read_open1(a.get()) != ARCHIVE_OK)
        return unlisted();

    PendingTree tree;
    std::vector<std::string_view> parts;
    archive_entry* entry = nullptr;
    for (;;) {
        // ARCHIVE_WARN still gives a usable header; any other code abandons the whole archive,
        // dropping what the tree holds.
        int r = lib->archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return unlisted();
        // A stop returns before counting, so a stopped archive is counted neither as listed nor as
        // unlisted.
        if (observer) {
            if (observer->stopRequested())
                return Outcome::Stopped;
            observer->entry();
        }
        // UTF-8 names where the archive says what its names are; its own
        // bytes otherwise.
        const char* path = lib->archive_entry_pathname_utf8(entry);
        if (!path)
            path = lib->archive_entry_pathname(entry);
        // An entry with no path, a ".." component or no components left, such as "./", is skipped
        // alone; the archive is still listed.
        if (!path || !splitPath(path, parts) || parts.empty())
            continue;
        // One over-long component anywhere rejects the whole archive, not just that entry.
        for (std::string_view part : parts)
            if (part.size() > kMaxNameBytes)
                return unlisted();
        const bool isFolder = lib->archive_entry_filetype(entry) == AE_IFDIR;
        std::uint32_t folder = 0;
        // A folder entry makes all of its components; a file entry makes only its parents, so
        // files may come before or without their folders' entries. Example: "a/b/x.txt" makes a
        // and a/b and puts x.txt in b.
        if (!tree.folderAt(parts, isFolder ? parts.size() : parts.size() - 1, folder))
            continue; // inside a dot-folder
        if (isFolder)
            continue;
        PendingFile file;
        file.name = parts.back();
        // A symbolic link takes the length of its target as its size; other entries take the
        // stored size, with negative values raised to 0.
        if (const char* target = lib->archive_entry_symlink(entry); target && lib->archive_entry_filetype(entry) == AE_IFLNK)
            file.size = static_cast<double>(std::strlen(target));
        else if (lib->archive_entry_size_is_set(entry))
            file.size = static_cast<double>(std::max<la_int64_t>(lib->archive_entry_size(entry), 0));
        if (lib->archive_entry_mtime_is_set(entry))
            file.modified = dateTimeFromUnix(lib->archive_entry_mtime(entry), lib->archive_entry_mtime_nsec(entry));
        tree.addFile(folder, std::move(file));
    }

    // The archive's folder sits one level below parent and its deepest folder depth() levels below
    // that. Example: parent at level 250 and depth 5 gives 256, over 255, so nothing is added.
    std::uint32_t parentLevel = catalog.folder(parent).level;
    if (parentLevel + 1 + tree.depth() > kMaxLevel)
        return unlisted();
    tree.emit(catalog, parent, name, result);
    return Outcome::Listed;
}

ArchiveLister::Outcome ArchiveLister::listAt(int dirFd, const char* name, std::uint32_t parent,
                                             Catalog& catalog, ScanResult& result,
                                             ScanObserver* observer) const
{
    // O_NOFOLLOW makes a symbolic link fail to open; O_NONBLOCK keeps the open from waiting on a
    // FIFO or device, which the S_ISREG check then turns away.
    int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        ++result.archivesUnlisted;
        return Outcome::Unlisted;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        ++result.archivesUnlisted;
        return Outcome::Unlisted;
    }
    // Captures fd by value and is used only inside list(), before the close. pread shares no file
    // position, and a read interrupted by EINTR is retried.
    ReadAt read = [fd](std::uint64_t offset, void* buffer, std::size_t size) -> ssize_t {
        for (;;) {
            ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
            if (n >= 0 || errno != EINTR)
                return n;
        }
    };
    Outcome outcome = list(read, static_cast<std::uint64_t>(st.st_size), name, parent, catalog, result, observer);
    ::close(fd);
    return outcome;
}

} // namespace ocat
