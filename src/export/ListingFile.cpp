#include "Listing.h"

#include "ListingWriter.h"
#include "catalog/RecordReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace ocat {

namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 18;

// Keeps the path of the current folder as Catalog::folderPath writes it.
class PathTracker {
public:
    void enter(std::size_t depth, std::string_view name, std::string& path)
    {
        if (depth == 0) {
            path.assign(name);
            m_sep = folderSeparator(name);
        } else {
            path.resize(m_ends[depth - 1]);
            appendPathComponent(path, name, m_sep);
        }
        m_ends[depth] = path.size();
    }
    char separator() const { return m_sep; }

private:
    std::size_t m_ends[kMaxLevel + 1] = {};
    char m_sep = '/';
};

} // namespace

FileListing listCatalogFile(const std::string& path, const std::string* startPath,
                            const ListingOptions& options, ListingSink& sink)
{
    FileListing result;
    const bool wantStart = startPath != nullptr;
    std::string_view trimmed;
    if (wantStart) {
        trimmed = *startPath;
        if (trimmed.size() >= 2 && (trimmed.back() == '/' || trimmed.back() == '\\'))
            trimmed.remove_suffix(1);
    }

    // A pipe cannot be read twice: the caller loads it. Not even opened
    // here, since a FIFO's writer would be cut off when it is closed again.
    struct stat st {};
    if (options.accepted == CatalogInput::RegularFileOrStream && ::stat(path.c_str(), &st) == 0 &&
        (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        result.status = FileListing::Status::NotInTreeOrder;
        return result;
    }
    OpenedCatalogFile file = openCatalogFile(path, options.accepted);
    if (file.error.failed()) {
        result.io = file.error;
        return result;
    }
    if (!file.regular) {
        result.status = FileListing::Status::NotInTreeOrder;
        return result;
    }
    // The second pass reads the very file the first one checked.
    FileDescriptor again(::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!again.valid()) {
        result.io = IoResult::failure(cannotOpenMessage(path));
        return result;
    }
    const std::uint64_t size = file.size;

    // First pass: are sibling folders in the order loading sorts them into,
    // and which folder is the start?
    std::uint32_t start = kNoFolder, startTrimmed = kNoFolder;
    bool anyFolder = false;
    {
        RecordReader in(std::move(file), kReadBlock);
        std::vector<std::string> previous(kMaxLevel + 1);
        std::vector<bool> hasPrevious(kMaxLevel + 2, false);
        PathTracker paths;
        std::string current;
        std::uint32_t ordinal = 0;
        CatalogRecord r;
        if (in.readHeader(nullptr)) {
            while (in.next(r)) {
                if (r.kind != 0)
                    continue;
                const std::size_t d = r.depth;
                if (hasPrevious[d] && collate(previous[d], r.name) > 0) {
                    result.status = FileListing::Status::NotInTreeOrder;
                    return result;
                }
                previous[d].assign(r.name);
                hasPrevious[d] = true;
                hasPrevious[d + 1] = false; // a new parent: its children start afresh
                if (wantStart) {
                    paths.enter(d, r.name, current);
                    if (start == kNoFolder && current == *startPath)
                        start = ordinal;
                    if (startTrimmed == kNoFolder && current == trimmed)
                        startTrimmed = ordinal;
                }
                ++ordinal;
                anyFolder = true;
            }
        }
        if (in.damaged())
            result.io = {IoResult::Status::Damaged, in.damageMessage(path)};
    }
    if (wantStart) {
        if (start == kNoFolder)
            start = startTrimmed;
        if (start == kNoFolder) {
            result.status = FileListing::Status::NoSuchFolder;
            return result;
        }
    } else {
        start = 0;
    }
    if (!anyFolder)
        return result;

    // Second pass: the lines, in file order, which is the tree's order.
    if (::lseek(again.get(), 0, SEEK_SET) != 0) {
        result.io = IoResult::failure(cannotOpenMessage(path));
        return result;
    }
    OpenedCatalogFile second;
    second.fd = std::move(again);
    second.regular = true;
    second.size = size;
    RecordReader in(std::move(second), kReadBlock);
    listing::ListingWriter writer(options, &sink);
    PathTracker paths;
    std::uint32_t ordinal = kNoFolder;
    std::size_t startDepth = 0;
    std::size_t depth = 0;
    bool inside = false, listed = false;
    CatalogRecord r;
    if (!in.readHeader(nullptr))
        return result;
    while (in.next(r)) {
        if (r.kind == 0) {
            ++ordinal;
            depth = r.depth;
            paths.enter(depth, r.name, writer.path());
            if (!inside) {
                if (ordinal != start)
                    continue;
                inside = true;
                startDepth = depth;
                writer.setSeparator(paths.separator());
            } else if (depth <= startDepth) {
                break; // the start folder's subtree has ended
            }
            listed =
                options.levelLimit < 0 || depth <= static_cast<std::size_t>(options.levelLimit);
            if (listed) {
                sink.folderStarted(ordinal);
                if (options.showFolders)
                    writer.folderLine(r.name, static_cast<unsigned>(depth));
            }
        } else if (r.kind == 1 && inside && listed && options.showFiles) {
            writer.fileLine(static_cast<unsigned>(depth), r.name, r.size(), r.modified());
        }
    }
    writer.flush();
    return result;
}

} // namespace ocat
