#include "SearchEngine.h"

#include "NameMatcher.h"
#include "index/IndexCache.h"

#include "catalog/RecordReader.h"

#include <cstring>

namespace ocat {

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
constexpr std::uint32_t kNoOrdinal = UINT32_MAX;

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

enum class ScanEnd { Done, Damaged, Stopped };

class AllCatalogsSearch {
public:
    AllCatalogsSearch(const SearchOptions& options, const SearchRowSink& sink,
                      SearchObserver* observer)
        : m_options(options), m_matcher(options.text, options.caseSensitive), m_rows(options, sink),
          m_observer(observer)
    {
    }

    ScanEnd scan(RecordReader& in, std::string_view caption, std::size_t catalogIndex)
    {
        m_caption = caption;
        m_catalogIndex = catalogIndex;
        m_depth = 0;
        m_ordinal = kNoOrdinal;
        m_pathDirty = true;

        if (!in.readHeader(nullptr))
            return ScanEnd::Damaged;
        const std::uint32_t count = in.recordCount();

        const bool foldersOnly = m_options.foldersOnly;
        NameMatcher::Hit cursor{in.position(), false};
        bool moved = false;
        // Folder names are views into the block: copy out the ones in use
        // before it moves, and search the new block from the record on.
        auto beforeRefill = [&] {
            keepFolderNames();
            moved = true;
        };
        unsigned tick = 0;
        CatalogRecord r;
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
            if (!in.next(r, beforeRefill))
                return ScanEnd::Damaged;
            if (moved) {
                cursor.at = r.header;
                moved = false;
            }

            const char* end = in.bufferEnd();
            const char* nameStart = r.name.data();
            const char* nameEnd = nameStart + r.name.size();
            if (r.kind == 0) {
                enterFolder(r.depth, r.name);
                if (m_matcher.checkName(nameStart, nameEnd, end, cursor))
                    m_rows.folder(r.name, path(), m_caption, m_ordinal, m_catalogIndex);
            } else if (r.kind == 1 && !foldersOnly && r.placed) {
                // (A file before any folder has no place in the tree and is
                // dropped, as loading drops it; so are records of unknown kind.)
                if (m_matcher.checkName(nameStart, nameEnd, end, cursor))
                    m_rows.file(r.name, path(), m_caption, r.size(), r.modified(), m_ordinal,
                                m_catalogIndex);
            }
        }
        return ScanEnd::Done;
    }

private:
    void enterFolder(std::uint32_t depth, std::string_view name)
    {
        m_depth = depth;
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

        // Name index: a fresh one answers for the catalogue, else it is scanned.
        if (!options.nameIndexFolder.empty()) {
            IndexedSearchResult indexed = searchWithNameIndex(source, i, options, sink, observer);
            using Indexed = IndexedSearchResult::Status;
            if (indexed.status == Indexed::Answered)
                continue;
            if (indexed.status == Indexed::Stopped) {
                outcome.stopped = true;
                break;
            }
            if (indexed.status == Indexed::Failed) {
                outcome.problems.push_back({i, indexed.problem});
                continue;
            }
            if (indexed.status == Indexed::Rebuild)
                outcome.unindexed.push_back(i);
        }

        OpenedCatalogFile file = openCatalogFile(source.path, options.accepted);
        if (file.error.failed()) {
            outcome.problems.push_back({i, file.error});
            continue;
        }
        RecordReader in(std::move(file), kBlockBytes);
        ScanEnd end = search.scan(in, source.caption, i);
        if (end == ScanEnd::Damaged)
            outcome.problems.push_back(
                {i, {IoResult::Status::Damaged, in.damageMessage(source.path)}});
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
