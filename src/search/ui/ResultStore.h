#pragma once

#include "catalog/Catalog.h"
#include "search/SearchEngine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ocat {

// One row of the search results as a value (a copy out of the store, or
// rows handed in one by one).
struct ResultRow {
    std::string name;        // raw bytes of the file or folder name
    std::string folder;      // the "Folder" column text (raw bytes)
    std::string catalog;     // the "Catalog" column text (raw bytes)
    std::string catalogPath; // full path of the catalogue the row came from ("" if unknown)
    double size = 0;
    double modified = 0;
    bool isFolder = false;
    // Pre-order index of the row's folder in its catalogue's tree (root 0), as
    // the search engine gives it: what Goto turns back into a node.
    std::uint32_t folderIndex = 0;
    std::size_t catalogIndex = 0; // position of the catalogue in the list searched
};

// A search engine hit kept as a result row (the engine's views are copied).
ResultRow resultRowOf(const SearchRow& hit, std::string catalogPath = {});

// The rows of a search, kept compactly: millions of hits must fit in memory
// and sort quickly. Names live in one pool; a folder's path text, tree index
// and catalogue are kept once for the run of rows found in it; a catalogue's
// caption and path once for all its folders. A row itself is 32 bytes.
class ResultStore {
public:
    ResultStore() = default;
    ResultStore(const ResultStore&) = delete;
    ResultStore& operator=(const ResultStore&) = delete;

    // Adds a hit of the catalogue at catalogPath; folderIndex replaces the
    // hit's own (the loaded-catalogue search maps it to the tree's node).
    void add(const SearchRow& hit, std::string_view catalogPath, std::uint32_t folderIndex);
    void add(const SearchRow& hit, std::string_view catalogPath)
    {
        add(hit, catalogPath, hit.folderIndex);
    }
    void add(const ResultRow& row);
    void clear();

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    std::string_view name(std::size_t row) const
    {
        const Row& r = at(row);
        return {r.name, r.nameSize};
    }
    double sizeOf(std::size_t row) const { return at(row).size; }
    double modified(std::size_t row) const { return at(row).modified; }
    bool isFolder(std::size_t row) const { return at(row).isFolder != 0; }
    std::uint32_t folderOf(std::size_t row) const { return at(row).folder; }
    std::string_view folder(std::size_t row) const { return folderText(folderOf(row)); }
    std::uint32_t folderIndex(std::size_t row) const { return m_folders[folderOf(row)].index; }
    std::uint32_t catalogOf(std::size_t row) const { return m_folders[folderOf(row)].catalog; }
    std::string_view catalog(std::size_t row) const { return catalogCaption(catalogOf(row)); }
    std::string_view catalogPath(std::size_t row) const
    {
        return m_catalogs[catalogOf(row)].path;
    }
    std::size_t catalogIndex(std::size_t row) const { return m_catalogs[catalogOf(row)].index; }
    ResultRow row(std::size_t row) const;

    // The shared folder entries (one per run of rows in the same folder)
    // and catalogues, for sorting by their texts once instead of per row.
    std::size_t folderCount() const { return m_folders.size(); }
    std::string_view folderText(std::uint32_t folder) const
    {
        return {m_folders[folder].path, m_folders[folder].pathSize};
    }
    std::size_t catalogCount() const { return m_catalogs.size(); }
    std::string_view catalogCaption(std::uint32_t catalog) const
    {
        return m_catalogs[catalog].caption;
    }

private:
    struct Row {
        double size;
        double modified;
        const char* name;
        std::uint32_t nameSize : 31;
        std::uint32_t isFolder : 1;
        std::uint32_t folder;
    };
    struct Folder {
        const char* path;
        std::uint32_t pathSize;
        std::uint32_t catalog;
        std::uint32_t index;
    };
    struct CatalogEntry {
        std::string caption;
        std::string path;
        std::size_t index;
    };

    // Rows in fixed blocks: no copy of the whole table as it grows, and no
    // doubled peak while a big search fills it. A block is 4 MiB of address
    // space; only the pages rows are written to become resident.
    static constexpr unsigned kBlockShift = 17;
    static constexpr std::size_t kBlockRows = std::size_t{1} << kBlockShift;

    const Row& at(std::size_t row) const
    {
        return m_blocks[row >> kBlockShift][row & (kBlockRows - 1)];
    }
    std::uint32_t catalogSlot(std::size_t index, std::string_view caption, std::string_view path);
    std::uint32_t folderSlot(std::uint32_t catalog, std::uint32_t index, std::string_view path);
    void push(std::string_view name, double size, double modified, bool isFolder,
              std::uint32_t folder);

    std::vector<std::unique_ptr<Row[]>> m_blocks;
    std::size_t m_count = 0;
    std::vector<Folder> m_folders;
    std::vector<CatalogEntry> m_catalogs;
    StringPool m_text; // names and folder paths
};

} // namespace ocat
