/*
 * Keeps search rows compactly and reads them back. Each add first finds or makes the hit's
 * catalogue entry, then a folder entry under that catalogue slot, then pushes a 32-byte row that
 * points at the folder entry. The name and folder path texts are copied into the store's pool.
 * Rows go into fixed blocks of 2^17, and only the newest block is written to. A row number's high
 * bits pick its block and its low bits pick the slot in it.
 */
#include "ResultStore.h"

#include <sys/mman.h>

#include <climits>
#include <cstdint>
#include <stdexcept>

namespace ocat {

namespace {
// A big search fills a hundred megabytes of fresh rows; with 4 KiB pages
// much of that time goes to page faults. Ask for transparent huge pages on
// the block's aligned inside.
void adviseHugePages(const void* data, std::size_t bytes)
{
    // The start is rounded up and the end rounded down to 2 MiB, so only whole huge pages inside
    // the block are advised. For example, a 4 MiB block starting 1 MiB past a boundary spans 1–5
    // MiB, which gives begin 2 MiB and end 4 MiB, so one huge page.
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    // A block holding no whole aligned huge page gets no advice, and madvise's result is not
    // looked at.
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
} // namespace

ResultRow resultRowOf(const SearchRow& hit, std::string catalogPath)
{
    ResultRow row;
    row.name.assign(hit.name);
    row.folder.assign(hit.folder);
    row.catalog.assign(hit.catalog);
    row.catalogPath = std::move(catalogPath);
    row.size = hit.size;
    row.modified = hit.modified;
    row.isFolder = hit.isFolder;
    row.folderIndex = hit.folderIndex;
    row.catalogIndex = hit.catalogIndex;
    return row;
}

void ResultStore::add(const SearchRow& hit, std::string_view catalogPath,
                      std::uint32_t folderIndex)
{
    // The catalogue slot comes first because folder entries are matched by catalogue slot as well
    // as index and path.
    std::uint32_t catalog = catalogSlot(hit.catalogIndex, hit.catalog, catalogPath);
    push(hit.name, hit.size, hit.modified, hit.isFolder,
         folderSlot(catalog, folderIndex, hit.folder));
}

void ResultStore::add(const ResultRow& row)
{
    std::uint32_t catalog = catalogSlot(row.catalogIndex, row.catalog, row.catalogPath);
    push(row.name, row.size, row.modified, row.isFolder,
         folderSlot(catalog, row.folderIndex, row.folder));
}

void ResultStore::clear()
{
    // Swapping with empty vectors gives their capacity back as well, which clear() would keep.
    std::vector<std::unique_ptr<Row[]>>().swap(m_blocks);
    m_count = 0;
    std::vector<Folder>().swap(m_folders);
    std::vector<CatalogEntry>().swap(m_catalogs);
    m_text.clear();
}

ResultRow ResultStore::row(std::size_t row) const
{
    ResultRow copy;
    copy.name.assign(name(row));
    copy.folder.assign(folder(row));
    copy.catalog.assign(catalog(row));
    copy.catalogPath.assign(catalogPath(row));
    copy.size = sizeOf(row);
    copy.modified = modified(row);
    copy.isFolder = isFolder(row);
    copy.folderIndex = folderIndex(row);
    copy.catalogIndex = catalogIndex(row);
    return copy;
}

std::uint32_t ResultStore::catalogSlot(std::size_t index, std::string_view caption,
                                       std::string_view path)
{
    auto same = [&](const CatalogEntry& entry) {
        return entry.index == index && entry.caption == caption && entry.path == path;
    };
    // Hits come catalogue by catalogue: the last one is nearly always it.
    if (!m_catalogs.empty() && same(m_catalogs.back()))
        return static_cast<std::uint32_t>(m_catalogs.size() - 1);
    // A hit from a catalogue seen before, but not the last one, costs a scan of every entry.
    for (std::size_t i = 0; i < m_catalogs.size(); ++i)
        if (same(m_catalogs[i]))
            return static_cast<std::uint32_t>(i);
    if (m_catalogs.size() >= UINT32_MAX)
        throw std::length_error("too many catalogues in the results");
    m_catalogs.push_back({std::string(caption), std::string(path), index});
    return static_cast<std::uint32_t>(m_catalogs.size() - 1);
}

std::uint32_t ResultStore::folderSlot(std::uint32_t catalog, std::uint32_t index,
                                      std::string_view path)
{
    // A folder's hits come one after another (its own row, then its files),
    // so comparing with the last entry shares nearly every path.
    if (!m_folders.empty()) {
        const Folder& last = m_folders.back();
        if (last.catalog == catalog && last.index == index &&
            std::string_view(last.path, last.pathSize) == path)
            return static_cast<std::uint32_t>(m_folders.size() - 1);
    }
    // Only the last entry is compared, so a folder whose hits come back after another folder's
    // gets a second entry and a second copy of its path.
    if (m_folders.size() >= UINT32_MAX || path.size() > UINT32_MAX)
        throw std::length_error("too many folders in the results");
    std::string_view stored = m_text.add(path);
    m_folders.push_back(
        {stored.data(), static_cast<std::uint32_t>(stored.size()), catalog, index});
    return static_cast<std::uint32_t>(m_folders.size() - 1);
}

void ResultStore::push(std::string_view name, double size, double modified, bool isFolder,
                       std::uint32_t folder)
{
    // The list counts its rows in an int.
    if (m_count >= static_cast<std::size_t>(INT_MAX) || name.size() > (std::size_t{1} << 31) - 1)
        throw std::length_error("too many results");
    // The newest block is full, or there are no blocks yet (0 == 0 * kBlockRows), so a new block
    // is made.
    if (m_count == m_blocks.size() * kBlockRows) {
        m_blocks.push_back(std::make_unique_for_overwrite<Row[]>(kBlockRows));
        // The first block stays in small pages: most searches find few rows.
        if (m_blocks.size() > 1)
            adviseHugePages(m_blocks.back().get(), kBlockRows * sizeof(Row));
    }
    std::string_view stored = m_text.add(name);
    // The newest block always holds row m_count. For example, row 131073 lands in block 1, slot 1.
    Row& r = m_blocks.back()[m_count & (kBlockRows - 1)];
    r.size = size;
    r.modified = modified;
    r.name = stored.data();
    // The check above keeps the name under 2^31 bytes, so it fits the 31-bit field.
    r.nameSize = static_cast<std::uint32_t>(stored.size()) & 0x7fffffffu;
    r.isFolder = isFolder ? 1u : 0u;
    r.folder = folder;
    ++m_count;
}

} // namespace ocat
