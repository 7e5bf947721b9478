#include "SearchEngine.h"

#include "NameMatcher.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ocat {

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
constexpr std::uint32_t kNoOrdinal = UINT32_MAX;

std::uint32_t readU32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Formats the typed values of a hit into reused buffers and hands the row on.
class RowMaker {
public:
    RowMaker(const SearchOptions& options, const SearchRowSink& sink)
        : m_options(options), m_sink(sink), m_zeroDate(dateText(0.0, options.separators))
    {
    }

    void folder(std::string_view name, std::string_view path, std::string_view caption,
                std::uint32_t folderIndex, std::size_t catalogIndex)
    {
        SearchRow row;
        row.name = name;
        row.folder = path;
        row.catalog = caption;
        row.sizeText = kFolderSizeText;
        row.modifiedText = m_zeroDate;
        row.isFolder = true;
        row.folderIndex = folderIndex;
        row.catalogIndex = catalogIndex;
        m_sink(row);
    }

    void file(std::string_view name, std::string_view path, std::string_view caption, double size,
              double modified, std::uint32_t folderIndex, std::size_t catalogIndex)
    {
        m_size.clear();
        appendSizeText(m_size, size, m_options.separators);
        m_date.clear();
        appendDateText(m_date, modified, m_options.separators);
        SearchRow row;
        row.name = name;
        row.folder = path;
        row.catalog = caption;
        row.sizeText = m_size;
        row.modifiedText = m_date;
        row.size = size;
        row.modified = modified;
        row.folderIndex = folderIndex;
        row.catalogIndex = catalogIndex;
        m_sink(row);
    }

private:
    const SearchOptions& m_options;
    const SearchRowSink& m_sink;
    std::string m_zeroDate;
    std::string m_size;
    std::string m_date;
};

// Reads one file sequentially through a reused block; the unread tail of a
// block (at most one partial record) moves to the front on refill.
class BlockReader {
public:
    BlockReader() : m_buffer(std::make_unique_for_overwrite<char[]>(kBlockBytes)) {}

    void start(int fd)
    {
        m_fd = fd;
        m_eof = false;
        m_cur = m_end = m_buffer.get();
    }
    const char* cur() const { return m_cur; }
    const char* end() const { return m_end; }
    void advance(const char* to) { m_cur = to; }
    std::size_t available() const { return static_cast<std::size_t>(m_end - m_cur); }

    // Reads more data keeping the unread bytes; false when nothing more came.
    bool refill()
    {
        if (m_eof)
            return false;
        std::size_t left = available();
        if (left > 0 && m_cur != m_buffer.get())
            std::memmove(m_buffer.get(), m_cur, left);
        m_cur = m_buffer.get();
        m_end = m_cur + left;
        std::size_t before = left;
        while (left < kBlockBytes) {
            ssize_t got = ::read(m_fd, m_buffer.get() + left, kBlockBytes - left);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                m_eof = true; // a read error ends the data like the end of the file
                break;
            }
            left += static_cast<std::size_t>(got);
        }
        m_end = m_cur + left;
        return left > before;
    }

    bool need(std::size_t n)
    {
        while (available() < n)
            if (!refill())
                return false;
        return true;
    }

    // Skips n bytes, seeking past what is not buffered yet.
    void skip(std::uint64_t n)
    {
        std::size_t here = std::min<std::uint64_t>(n, available());
        m_cur += here;
        n -= here;
        if (n > 0)
            ::lseek(m_fd, static_cast<off_t>(n), SEEK_CUR);
    }

private:
    std::unique_ptr<char[]> m_buffer; // not zeroed: a search may be short
    int m_fd = -1;
    bool m_eof = false;
    const char* m_cur = nullptr;
    const char* m_end = nullptr;
};

enum class ScanEnd { Done, Damaged, Stopped };

class AllCatalogsSearch {
public:
    AllCatalogsSearch(const SearchOptions& options, const SearchRowSink& sink,
                      SearchObserver* observer)
        : m_options(options), m_matcher(options.text, options.caseSensitive), m_rows(options, sink),
          m_observer(observer)
    {
    }

    ScanEnd scan(int fd, std::string_view caption, std::size_t catalogIndex)
    {
        m_in.start(fd);
        m_caption = caption;
        m_catalogIndex = catalogIndex;
        m_depth = 0;
        m_ordinal = kNoOrdinal;
        m_pathDirty = true;

        if (!m_in.need(4))
            return ScanEnd::Damaged;
        std::uint32_t descLen = readU32(m_in.cur());
        m_in.advance(m_in.cur() + 4);
        m_in.skip(descLen);
        if (!m_in.need(4))
            return ScanEnd::Damaged;
        const std::uint32_t count = readU32(m_in.cur());
        m_in.advance(m_in.cur() + 4);

        const bool foldersOnly = m_options.foldersOnly;
        NameMatcher::Hit cursor{m_in.cur(), false};
        unsigned tick = 0;
        const char* p = m_in.cur();
        for (std::uint32_t k = 0; k < count; ++k) {
            if (++tick == 10) {
                tick = 0;
                if (m_observer) {
                    m_observer->progress(static_cast<double>(k) * 100.0 / count);
                    if (m_ordinal != kNoOrdinal)
                        m_observer->currentFolder(path());
                }
            }
            if (m_observer && m_observer->stopRequested())
                return ScanEnd::Stopped;

            const char* end = m_in.end();
            if (end - p < static_cast<std::ptrdiff_t>(kRecordHeaderBytes) ||
                end - p < static_cast<std::ptrdiff_t>(kRecordHeaderBytes) +
                              static_cast<unsigned char>(p[18])) {
                keepFolderNames(); // the buffer is about to move
                m_in.advance(p);
                if (!m_in.need(kRecordHeaderBytes) ||
                    !m_in.need(kRecordHeaderBytes + static_cast<unsigned char>(m_in.cur()[18])))
                    return ScanEnd::Damaged;
                p = m_in.cur();
                end = m_in.end();
                cursor.at = p; // the buffer moved: search it again from here
            }

            const auto kind = static_cast<unsigned char>(p[0]);
            const char* nameStart = p + kRecordHeaderBytes;
            const char* nameEnd = nameStart + static_cast<unsigned char>(p[18]);
            if (kind == 0) {
                enterFolder(static_cast<unsigned char>(p[1]),
                            std::string_view(nameStart, nameEnd - nameStart));
                if (m_matcher.checkName(nameStart, nameEnd, end, cursor))
                    m_rows.folder(std::string_view(nameStart, nameEnd - nameStart), path(),
                                  m_caption, m_ordinal, m_catalogIndex);
            } else if (kind == 1 && !foldersOnly && m_ordinal != kNoOrdinal) {
                // (A file before any folder has no place in the tree and is
                // dropped, as loading drops it; so are records of unknown kind.)
                if (m_matcher.checkName(nameStart, nameEnd, end, cursor)) {
                    double size, modified;
                    std::memcpy(&size, p + 2, 8);
                    std::memcpy(&modified, p + 10, 8);
                    m_rows.file(std::string_view(nameStart, nameEnd - nameStart), path(), m_caption,
                                size, modified, m_ordinal, m_catalogIndex);
                }
            }
            p = nameEnd;
        }
        return ScanEnd::Done;
    }

private:
    // Places a folder record as loading does: one level below the current
    // folder however far its stored level jumps, else a sibling at its level.
    void enterFolder(unsigned level, std::string_view name)
    {
        if (m_ordinal == kNoOrdinal)
            m_depth = 0;
        else if (m_depth < level)
            ++m_depth;
        else
            m_depth = level;
        m_names[m_depth] = name;
        ++m_ordinal;
        m_pathDirty = true;
    }

    // Folder names are views into the read buffer (no copy per folder);
    // before the buffer moves, the ones still in use are copied out.
    void keepFolderNames()
    {
        if (m_ordinal == kNoOrdinal)
            return;
        for (std::size_t i = 0; i <= m_depth; ++i) {
            if (m_names[i].data() != m_kept[i].data()) {
                m_kept[i].assign(m_names[i]);
                m_names[i] = m_kept[i];
            }
        }
    }

    // The names from the root down, each followed by the separator.
    std::string_view path()
    {
        if (m_pathDirty) {
            m_path = m_names[0];
            char sep = folderSeparator(m_path);
            for (std::size_t i = 1; i <= m_depth; ++i)
                appendPathComponent(m_path, m_names[i], sep);
            if (m_path.empty() || m_path.back() != sep)
                m_path += sep;
            m_pathDirty = false;
        }
        return m_path;
    }

    const SearchOptions& m_options;
    NameMatcher m_matcher;
    RowMaker m_rows;
    SearchObserver* m_observer;
    BlockReader m_in;

    std::string_view m_caption;
    std::size_t m_catalogIndex = 0;
    // Folder names by level (a level byte allows depths 0-255); entries past
    // m_depth are stale. Sized once: the views may point into m_kept.
    std::vector<std::string_view> m_names = std::vector<std::string_view>(kMaxLevel + 1);
    std::vector<std::string> m_kept = std::vector<std::string>(kMaxLevel + 1);
    std::size_t m_depth = 0;
    std::uint32_t m_ordinal = kNoOrdinal;
    std::string m_path;
    bool m_pathDirty = true;
};

} // namespace

SearchOutcome searchAllCatalogs(std::span<const CatalogSource> catalogs,
                                const SearchOptions& options, const SearchRowSink& sink,
                                SearchObserver* observer)
{
    SearchOutcome outcome;
    AllCatalogsSearch search(options, sink, observer);
    for (std::size_t i = 0; i < catalogs.size(); ++i) {
        const CatalogSource& source = catalogs[i];
        if (observer)
            observer->catalogStarted(i, source.caption);
        int fd = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) {
            outcome.problems.push_back({i, IoResult::failure(cannotOpenMessage(source.path))});
            continue;
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        ScanEnd end = search.scan(fd, source.caption, i);
        ::close(fd);
        if (end == ScanEnd::Damaged)
            outcome.problems.push_back(
                {i, {IoResult::Status::Damaged, damagedMessage(source.path)}});
        if (end == ScanEnd::Stopped) {
            outcome.stopped = true;
            break;
        }
    }
    return outcome;
}

bool searchFolderTree(const Catalog& catalog, std::uint32_t startFolder,
                      const SearchOptions& options, std::string_view caption,
                      const SearchRowSink& sink, SearchObserver* observer, std::size_t catalogIndex)
{
    if (startFolder >= catalog.folders().size())
        return true;
    NameMatcher matcher(options.text, options.caseSensitive);
    RowMaker rows(options, sink);

    // Pre-order position of every node: the index Goto turns back into a node.
    std::vector<std::uint32_t> absolute(catalog.folders().size());
    {
        std::vector<std::uint32_t> order = catalog.treeOrder();
        for (std::uint32_t i = 0; i < order.size(); ++i)
            absolute[order[i]] = i;
    }

    std::uint32_t root = startFolder;
    while (catalog.folder(root).parent != kNoFolder)
        root = catalog.folder(root).parent;
    const char sep = folderSeparator(catalog.folder(root).name());

    // Depth-first, children in order. Each entry carries the length of its
    // parent's path, so the path is cut back and extended, never rebuilt.
    struct Pending {
        std::uint32_t node;
        std::size_t parentPathSize;
    };
    std::string path;
    std::vector<Pending> stack{{startFolder, 0}};
    bool first = true;
    while (!stack.empty()) {
        Pending at = stack.back();
        stack.pop_back();
        if (observer && observer->stopRequested())
            return false;
        const CatalogFolderNode& node = catalog.folder(at.node);
        if (first) {
            path = catalog.folderPath(startFolder);
            first = false;
        } else {
            path.resize(at.parentPathSize);
            appendPathComponent(path, node.name(), sep);
        }
        const std::uint32_t index = absolute[at.node];
        if (matcher.matches(node.name()))
            rows.folder(node.name(), path, caption, index, catalogIndex);
        if (observer)
            observer->currentFolder(path);
        if (!options.foldersOnly) {
            for (const CatalogFileRecord& rec : catalog.filesOf(at.node))
                if (matcher.matches(rec.name()))
                    rows.file(rec.name(), path, caption, rec.size, rec.modified, index,
                              catalogIndex);
        }
        if (options.includeSubFolders) {
            for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
                stack.push_back({*it, path.size()});
        }
    }
    return true;
}

} // namespace ocat
