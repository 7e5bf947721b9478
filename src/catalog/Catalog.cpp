/*
 * Stores catalogue names and the folder tree. StringPool copies name bytes into large blocks that
 * never move, and Catalog keeps folder nodes and file records in flat vectors whose name pointers
 * lead into that pool. Folders are added parent first, and each folder's files are appended as one
 * contiguous run of the shared record vector. Queries such as tree order, sizes and paths walk the
 * children vectors with explicit stacks instead of recursion. sortTree only reorders the roots and
 * children lists and renumbers rows; node indices and file ranges never change.
 */
#include "Catalog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>

namespace ocat {

namespace {
// Large catalogues fill tens of megabytes of fresh memory while loading;
// with 4 KiB pages most of the load time goes to page faults. Ask for
// transparent huge pages on the big, freshly reserved (untouched) areas.
void adviseHugePages(const void* data, std::size_t bytes)
{
    // Huge pages are 2 MiB; advice applies only to the whole aligned pages inside the area.
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    // Below 4 MiB the area may not contain a single aligned 2 MiB page, so no advice is given.
    if (bytes < 2 * kHuge)
        return;
    // Rounds the start up and the end down to 2 MiB boundaries. Example: data 0x1001000 with 5 MiB
    // gives begin 0x1200000 and end 0x1400000, one huge page.
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
} // namespace

// ---- StringPool ------------------------------------------------------------

std::string_view StringPool::add(std::string_view bytes)
{
    // An empty name is returned as a default view with a null data pointer; collate copes with
    // that.
    if (bytes.empty())
        return {};
    // A new block is at least as large as the request, so an oversized name gets a block of its
    // own. Whatever was left in the old block is abandoned.
    if (bytes.size() > m_left) {
        std::size_t blockSize = std::max(m_nextBlock, bytes.size());
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
        adviseHugePages(m_blocks.back().get(), blockSize);
        m_cur = m_blocks.back().get();
        m_left = blockSize;
        // Counts whole blocks, not the bytes handed out.
        m_allocated += blockSize;
        // Grow geometrically up to 4 MiB so big catalogues need few blocks
        // while small ones stay small.
        m_nextBlock = std::min<std::size_t>(m_nextBlock * 2, std::size_t{4} << 20);
    }
    std::memcpy(m_cur, bytes.data(), bytes.size());
    std::string_view stored(m_cur, bytes.size());
    m_cur += bytes.size();
    m_left -= bytes.size();
    return stored;
}

void StringPool::clear()
{
    m_blocks.clear();
    m_cur = nullptr;
    m_left = 0;
    m_allocated = 0;
    // Back to the same first block size as a fresh pool.
    m_nextBlock = 64 * 1024;
}

void StringPool::reserve(std::size_t bytes)
{
    // Has an effect only before the first block exists; later hints are ignored.
    if (bytes > m_left && m_blocks.empty())
        m_nextBlock = std::max(m_nextBlock, bytes);
}

// ---- Catalog ---------------------------------------------------------------

std::uint32_t Catalog::addFolder(std::uint32_t parent, std::string_view name)
{
    // Keeps every folder index below kNoFolder, which marks "no parent".
    if (m_folders.size() >= kNoFolder)
        throw std::length_error("too many folders");
    auto index = static_cast<std::uint32_t>(m_folders.size());
    std::string_view stored = m_names.add(name);
    CatalogFolderNode node;
    node.nameData = stored.data();
    node.nameSize = static_cast<std::uint32_t>(stored.size());
    node.parent = parent;
    // Gives an empty folder a valid empty range at the current end; the first added file resets
    // it.
    node.firstFile = static_cast<std::uint32_t>(m_files.size());
    if (parent == kNoFolder) {
        node.level = 0;
        node.row = static_cast<std::uint32_t>(m_roots.size());
        m_roots.push_back(index);
    } else {
        // at() throws for an unknown parent. The parent is updated before m_folders grows, because
        // the push_back below may invalidate this reference.
        CatalogFolderNode& p = m_folders.at(parent);
        node.level = p.level + 1;
        node.row = static_cast<std::uint32_t>(p.children.size());
        p.children.push_back(index);
    }
    m_folders.push_back(std::move(node));
    return index;
}

CatalogFileRecord Catalog::makeRecord(double size, double modified, std::string_view name)
{
    std::string_view stored = m_names.add(name);
    return {size, modified, stored.data(), static_cast<std::uint32_t>(stored.size())};
}

void Catalog::appendFiles(std::uint32_t folder, std::span<const CatalogFileRecord> records)
{
    if (records.empty())
        return;
    CatalogFolderNode& node = m_folders.at(folder);
    if (node.fileCount == 0) {
        node.firstFile = static_cast<std::uint32_t>(m_files.size());
    } else if (std::size_t{node.firstFile} + node.fileCount != m_files.size()) {
        throw std::logic_error("a folder's files must be added in one run");
    }
    // Keeps firstFile + fileCount representable in 32 bits and below kNoFolder.
    if (m_files.size() + records.size() >= kNoFolder)
        throw std::length_error("too many files");
    m_files.insert(m_files.end(), records.begin(), records.end());
    node.fileCount += static_cast<std::uint32_t>(records.size());
}

void Catalog::addFile(std::uint32_t folder, double size, double modified, std::string_view name)
{
    // The loader's hot path: one record at a time, no temporary span.
    CatalogFolderNode& node = m_folders.at(folder);
    if (node.fileCount == 0)
        node.firstFile = static_cast<std::uint32_t>(m_files.size());
    else if (std::size_t{node.firstFile} + node.fileCount != m_files.size())
        throw std::logic_error("a folder's files must be added in one run");
    if (m_files.size() + 1 >= kNoFolder)
        throw std::length_error("too many files");
    std::string_view stored = m_names.add(name);
    m_files.push_back({size, modified, stored.data(), static_cast<std::uint32_t>(stored.size())});
    ++node.fileCount;
}

void Catalog::clear()
{
    description.clear();
    // Release the memory too: a catalogue switch must not keep the previous
    // catalogue's peak allocation alive.
    std::vector<CatalogFolderNode>().swap(m_folders);
    std::vector<std::uint32_t>().swap(m_roots);
    std::vector<CatalogFileRecord>().swap(m_files);
    m_names.clear();
}

void Catalog::reserve(std::size_t folders, std::size_t files, std::size_t nameBytes)
{
    m_folders.reserve(folders);
    // Reserves only when growing, so the huge-page advice falls on a freshly allocated buffer.
    if (files > m_files.capacity()) {
        m_files.reserve(files);
        adviseHugePages(m_files.data(), m_files.capacity() * sizeof(CatalogFileRecord));
    }
    m_names.reserve(nameBytes);
}

std::span<const CatalogFileRecord> Catalog::filesOf(std::uint32_t folder) const
{
    // Unchecked index, unlike the at() used when adding.
    const CatalogFolderNode& node = m_folders[folder];
    if (node.fileCount == 0)
        return {};
    return {m_files.data() + node.firstFile, node.fileCount};
}

std::vector<std::uint32_t> Catalog::treeOrder() const
{
    std::vector<std::uint32_t> order;
    order.reserve(m_folders.size());
    std::vector<std::uint32_t> stack;
    // Roots are pushed in reverse so the first root is popped, and listed, first.
    for (auto it = m_roots.rbegin(); it != m_roots.rend(); ++it)
        stack.push_back(*it);
    while (!stack.empty()) {
        std::uint32_t n = stack.back();
        stack.pop_back();
        order.push_back(n);
        const auto& kids = m_folders[n].children;
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back(*it);
    }
    return order;
}

std::vector<std::uint32_t> Catalog::treePositions() const
{
    std::vector<std::uint32_t> positions(m_folders.size());
    const std::vector<std::uint32_t> order = treeOrder();
    // Inverts the permutation: positions[folder] is where that folder appears in treeOrder().
    for (std::uint32_t i = 0; i < order.size(); ++i)
        positions[order[i]] = i;
    return positions;
}

void Catalog::sortTree()
{
    // collate is total, so only byte-identical names tie, and stable_sort keeps those in creation
    // order.
    auto sortGroup = [&](std::vector<std::uint32_t>& group) {
        if (group.size() > 1) {
            std::stable_sort(group.begin(), group.end(), [&](std::uint32_t a, std::uint32_t b) {
                return collate(m_folders[a].name(), m_folders[b].name()) < 0;
            });
        }
        // Rows are renumbered even for a single child, so row always matches the sorted position.
        for (std::uint32_t i = 0; i < group.size(); ++i)
            m_folders[group[i]].row = i;
    };
    sortGroup(m_roots);
    for (auto& node : m_folders)
        sortGroup(node.children);
}

std::uint32_t Catalog::countRecords() const
{
    return static_cast<std::uint32_t>(m_folders.size() + m_files.size());
}

std::uint32_t Catalog::countFiles() const { return static_cast<std::uint32_t>(m_files.size()); }

std::uint32_t Catalog::deepestLevel() const
{
    std::uint32_t deepest = 0;
    for (const auto& node : m_folders)
        deepest = std::max(deepest, node.level);
    return deepest;
}

namespace {
std::uint64_t wholeBytes(double size)
{
    // Sizes are whole numbers; anything else (a damaged file) must not poison a total.
    if (!(size > 0))
        return 0;
    // The literal rounds to 2^64 as a double; any size at or beyond it saturates, since casting
    // such a value to uint64 would be undefined.
    if (size >= 18446744073709551615.0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(std::trunc(size));
}
} // namespace

std::uint64_t Catalog::folderSize(std::uint32_t folder) const
{
    std::uint64_t total = 0;
    // The visiting order does not matter for a sum, so children are pushed unsorted.
    std::vector<std::uint32_t> stack{folder};
    while (!stack.empty()) {
        std::uint32_t n = stack.back();
        stack.pop_back();
        for (const auto& rec : filesOf(n))
            total += wholeBytes(rec.size);
        for (std::uint32_t child : m_folders[n].children)
            stack.push_back(child);
    }
    return total;
}

std::uint64_t Catalog::totalSize() const
{
    std::uint64_t total = 0;
    for (const auto& rec : m_files)
        total += wholeBytes(rec.size);
    return total;
}

std::string Catalog::folderPath(std::uint32_t folder) const
{
    std::vector<std::uint32_t> chain;
    // Builds the chain from the folder up to its root; the folder index must be valid.
    for (std::uint32_t n = folder; n != kNoFolder; n = m_folders[n].parent)
        chain.push_back(n);
    // The root's text starts the path and also decides the separator for every later component.
    std::string path(m_folders[chain.back()].name());
    char sep = folderSeparator(path);
    // Skips the root, which is already in the path.
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it)
        appendPathComponent(path, m_folders[*it].name(), sep);
    return path;
}

char Catalog::separatorOf(std::uint32_t folder) const
{
    while (m_folders[folder].parent != kNoFolder)
        folder = m_folders[folder].parent;
    return folderSeparator(m_folders[folder].name());
}

char folderSeparator(std::string_view rootText)
{
    // Example: "D:" or "d:\" gives '\\', while "/home" or a one-character root gives '/'.
    bool drive =
        rootText.size() >= 2 && rootText[1] == ':' &&
        ((rootText[0] >= 'A' && rootText[0] <= 'Z') || (rootText[0] >= 'a' && rootText[0] <= 'z'));
    return drive ? '\\' : '/';
}

void appendPathComponent(std::string& path, std::string_view name, char separator)
{
    // A root such as "C:\" or "/" already ends in the separator, so "C:\" plus "Users" becomes
    // "C:\Users" and not "C:\\Users".
    if (path.empty() || path.back() != separator)
        path += separator;
    path += name;
}

int collate(std::string_view a, std::string_view b)
{
    // strcoll needs terminated strings; names are short, so copy to the stack.
    char bufA[512], bufB[512];
    std::string heapA, heapB;
    const char* pa;
    const char* pb;
    // (An empty name may have no data pointer at all: copy nothing then.)
    if (a.size() < sizeof bufA) {
        if (!a.empty())
            std::memcpy(bufA, a.data(), a.size());
        bufA[a.size()] = '\0';
        pa = bufA;
    } else {
        heapA.assign(a);
        pa = heapA.c_str();
    }
    if (b.size() < sizeof bufB) {
        if (!b.empty())
            std::memcpy(bufB, b.data(), b.size());
        bufB[b.size()] = '\0';
        pb = bufB;
    } else {
        heapB.assign(b);
        pb = heapB.c_str();
    }
    // strcoll stops at the first NUL, so names that differ only after an embedded NUL compare
    // equal here.
    int r = std::strcoll(pa, pb);
    if (r != 0)
        return r;
    // Embedded NUL bytes or texts the locale treats as equal: byte order decides.
    int c = a.compare(b);
    // Normalises the byte comparison to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace ocat
