#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ocat {

// Append-only storage for name bytes. Blocks never move, so the views handed
// out stay valid for the life of the pool; one pool serves a whole catalogue
// so a million names cost a handful of allocations, not a million.
class StringPool {
public:
    StringPool() = default;
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;
    StringPool(StringPool&&) noexcept = default;
    StringPool& operator=(StringPool&&) noexcept = default;

    std::string_view add(std::string_view bytes);
    void clear();
    // Hint for the total bytes that will be added (the first block is sized by it).
    void reserve(std::size_t bytes);
    std::size_t bytesAllocated() const { return m_allocated; }

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_cur = nullptr;
    std::size_t m_left = 0;
    std::size_t m_allocated = 0;
    std::size_t m_nextBlock = 64 * 1024;
};

struct CatalogFileRecord {
    double size = 0;     // bytes, a whole number held as a double
    double modified = 0; // days since 1899-12-30 plus fraction of the day (UTC as scanned)
    const char* nameData = nullptr;
    std::uint32_t nameSize = 0;

    std::string_view name() const { return {nameData, nameSize}; }
};

inline constexpr std::uint32_t kNoFolder = std::numeric_limits<std::uint32_t>::max();

struct CatalogFolderNode {
    const char* nameData = nullptr;
    std::uint32_t nameSize = 0;
    std::uint32_t level = 0;          // depth in the tree, root = 0
    std::uint32_t parent = kNoFolder; // index of the parent node
    std::uint32_t row = 0;            // position among its siblings (roots: among the roots)
    std::uint32_t firstFile = 0;      // range of this folder's records in Catalog::files()
    std::uint32_t fileCount = 0;
    std::vector<std::uint32_t> children;

    std::string_view name() const { return {nameData, nameSize}; }
};

// The loaded catalogue: a description and a folder tree whose nodes live in
// one flat vector (index = creation order). Each folder's file records are a
// contiguous range of one shared vector, in scan or file order.
class Catalog {
public:
    Catalog() = default;
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;
    Catalog(Catalog&&) noexcept = default;
    Catalog& operator=(Catalog&&) noexcept = default;

    std::string description; // raw bytes

    // Adds a folder as the last child of parent (kNoFolder: as the last root).
    std::uint32_t addFolder(std::uint32_t parent, std::string_view name);
    // Appends a file to a folder's list. A folder's files must be added in
    // one run: either the folder has none yet, or it is the folder whose
    // files were appended last (throws std::logic_error otherwise).
    void addFile(std::uint32_t folder, double size, double modified, std::string_view name);
    // Same rule as addFile, for a batch whose names are already in names().
    void appendFiles(std::uint32_t folder, std::span<const CatalogFileRecord> records);
    // A record whose name is copied into this catalogue's pool.
    CatalogFileRecord makeRecord(double size, double modified, std::string_view name);

    void clear();
    void reserve(std::size_t folders, std::size_t files, std::size_t nameBytes);

    const std::vector<CatalogFolderNode>& folders() const { return m_folders; }
    const CatalogFolderNode& folder(std::uint32_t i) const { return m_folders[i]; }
    const std::vector<std::uint32_t>& roots() const { return m_roots; }
    const std::vector<CatalogFileRecord>& files() const { return m_files; }
    std::span<const CatalogFileRecord> filesOf(std::uint32_t folder) const;
    bool empty() const { return m_folders.empty(); }

    // Folders in tree order (a node, then the subtrees of its children in order).
    std::vector<std::uint32_t> treeOrder() const;
    // Each folder's position in treeOrder(): what search rows and listings number it by.
    std::vector<std::uint32_t> treePositions() const;
    // Sorts roots and every node's children by collate(); file lists keep their order.
    void sortTree();

    std::uint32_t countRecords() const; // folders + files (what a save writes)
    std::uint32_t countFiles() const;
    std::uint32_t deepestLevel() const;
    // True 64-bit total of a subtree (each file's size truncated to whole bytes).
    std::uint64_t folderSize(std::uint32_t folder) const;
    std::uint64_t totalSize() const;
    // Root text first, each name joined with the separator of folderSeparator().
    std::string folderPath(std::uint32_t folder) const;
    // The separator of the root this folder lies under (folderSeparator()).
    char separatorOf(std::uint32_t folder) const;

    const StringPool& names() const { return m_names; }

private:
    std::vector<CatalogFolderNode> m_folders;
    std::vector<std::uint32_t> m_roots;
    std::vector<CatalogFileRecord> m_files;
    StringPool m_names;
};

// "\" after a drive designation such as "D:" (catalogues made on Windows), "/" otherwise.
char folderSeparator(std::string_view rootText);
// Joins a parent path and a name without doubling a separator the parent already ends in.
void appendPathComponent(std::string& path, std::string_view name, char separator);

// What a walkSubtree visitor wants next.
enum class SubtreeStep { Descend, SkipChildren, Stop };

// Visits start and the folders below it depth-first, children in order, with
// each folder's full path in path: cut back to the parent's and extended,
// never rebuilt. visit(folder, node) says what comes next; false when it
// stopped the walk.
template <class Visit>
bool walkSubtree(const Catalog& catalog, std::uint32_t start, std::string& path, Visit&& visit)
{
    struct Pending {
        std::uint32_t node;
        std::size_t parentPathSize;
    };
    const char separator = catalog.separatorOf(start);
    std::vector<Pending> stack{{start, 0}};
    bool first = true;
    while (!stack.empty()) {
        const Pending at = stack.back();
        stack.pop_back();
        const CatalogFolderNode& node = catalog.folder(at.node);
        if (first) {
            path = catalog.folderPath(start);
            first = false;
        } else {
            path.resize(at.parentPathSize);
            appendPathComponent(path, node.name(), separator);
        }
        const SubtreeStep step = visit(at.node, node);
        if (step == SubtreeStep::Stop)
            return false;
        if (step == SubtreeStep::Descend)
            for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
                stack.push_back({*it, path.size()});
    }
    return true;
}

// Locale-aware, case-sensitive order (strcoll under LC_COLLATE); equal-collating
// texts fall back to byte order so the order is total. Returns <0, 0, >0.
int collate(std::string_view a, std::string_view b);

} // namespace ocat
