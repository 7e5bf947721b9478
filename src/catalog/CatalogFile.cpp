/*
 * Reads and writes catalogue files in a little-endian record layout: a 32-bit description length,
 * the description, a 32-bit record count, then 19-byte record headers each followed by a name.
 * Loading opens the file, hands it to a RecordReader and rebuilds the folder tree with parse.
 * guardMemory wraps loading so that running out of memory fails cleanly. Saving checks limits with
 * checkStorable, then writeRecords streams folders in tree order, each followed by its files, to
 * an AtomicFile, or to a string for serializeCatalog. saveDescription copies the existing records
 * unchanged behind a new description.
 */
#include "CatalogFile.h"

#include "AtomicFile.h"
#include "RecordReader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <new>
#include <stdexcept>
#include <vector>

// readU32 and the raw writes of 32- and 64-bit values copy host-order bytes, so they match the
// format only on little-endian hosts.
static_assert(std::endian::native == std::endian::little,
              "the catalogue format is little-endian and is read by copying bytes");

namespace ocat {

std::string cannotOpenMessage(const std::string& path) { return "Cannot open file " + path; }
std::string cannotCreateMessage(const std::string& path) { return "Cannot create file " + path; }
std::string damagedMessage(const std::string& path, std::uint32_t read, std::uint32_t count)
{
    return "The catalogue " + path + " is damaged: it ends after " + std::to_string(read) +
           " of " + std::to_string(count) + " records.";
}
std::string damagedHeaderMessage(const std::string& path)
{
    return "The catalogue " + path + " is damaged: it ends before its record count.";
}
std::string notRegularFileMessage(const std::string& path)
{
    return "Cannot open file " + path + ": not a regular file";
}
std::string notEnoughMemoryMessage(const std::string& path)
{
    return "Not enough memory to load " + path;
}

namespace {

// One 1 MiB block, used both as loadCatalog's read buffer and as saveDescription's copy buffer.
constexpr std::size_t kReadBlock = 1 << 20;

// memcpy reads four bytes that may sit at any alignment.
std::uint32_t readU32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Builds the tree from the records, placed where the reader says. Damaged
// when the data ends first; what was read stays in catalog.
IoResult parse(RecordReader& in, Catalog& catalog, ProgressObserver* observer)
{
    catalog.clear();
    if (!in.readHeader(&catalog.description))
        return {IoResult::Status::Damaged, {}};
    const std::uint32_t count = in.recordCount();

    // Size the storage from what the file can really hold, never from the
    // count alone: a damaged count must not allocate gigabytes.
    if (auto after = in.bytesAfterHeader()) {
        // With count 1000000 but only 190 bytes left, fitting is min(1000000, 190/19) = 10 and
        // nameBytes is 0. With count 3 and 100 bytes left, fitting is 3 and nameBytes is 100 - 57
        // = 43.
        std::uint64_t fitting = std::min<std::uint64_t>(count, *after / kRecordHeaderBytes);
        std::uint64_t nameBytes = *after - fitting * kRecordHeaderBytes;
        catalog.reserve(0, static_cast<std::size_t>(fitting), static_cast<std::size_t>(nameBytes));
    }

    // The folder at each depth on the way down to the current one.
    std::uint32_t atDepth[kMaxLevel + 1];
    // Progress is first reported at j = 9, then at 19, 29 and so on. A count of 0 skips the loop,
    // so there is no division by zero.
    unsigned counter = 0;
    CatalogRecord r;
    for (std::uint32_t j = 0; j < count; ++j) {
        if (++counter == 10) {
            if (observer)
                observer->progress(static_cast<double>(j) * 100.0 / count);
            counter = 0;
        }
        if (!in.next(r))
            break;
        // Records come in tree order, so slot depth always holds the latest folder at that depth.
        // Files carry their folder's level, which is why atDepth[r.depth] finds the folder they
        // belong to.
        if (r.kind == 0) {
            atDepth[r.depth] =
                catalog.addFolder(r.depth == 0 ? kNoFolder : atDepth[r.depth - 1], r.name);
        } else if (r.kind == 1 && r.placed) {
            // (A file before any folder has nowhere to go; records of any
            // other kind are read and dropped.)
            catalog.addFile(atDepth[r.depth], r.size(), r.modified(), r.name);
        }
    }
    // A short read only ends the loop. The reader's damaged flag decides the result, and the
    // message is left empty for the caller to fill.
    return in.damaged() ? IoResult{IoResult::Status::Damaged, {}} : IoResult::success();
}

// An allocation failure while loading leaves nothing half-built: the
// catalogue is emptied (its memory given back) and the load fails.
template <class Load>
IoResult guardMemory(Catalog& catalog, const std::string& path, Load&& load)
{
    try {
        // Any result from load is returned unchanged, including Damaged.
        return load();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    catalog = Catalog();
    return IoResult::failure(notEnoughMemoryMessage(path));
}

void putU32(AtomicFile& out, std::uint32_t v) { out.write(&v, 4); }

// The same template writes to an AtomicFile and to a StringSink, so serializeCatalog yields
// exactly the bytes a save stores.
template <typename Sink>
void writeRecords(Sink& out, const Catalog& catalog, ProgressObserver* observer)
{
    std::uint32_t descLen = static_cast<std::uint32_t>(catalog.description.size());
    out.write(&descLen, 4);
    out.write(catalog.description.data(), catalog.description.size());
    std::uint32_t count = catalog.countRecords();
    out.write(&count, 4);

    std::vector<std::uint32_t> order = catalog.treeOrder();
    unsigned counter = 0;
    // Header layout: byte 0 is the kind (0 folder, 1 file), byte 1 the level, bytes 2 to 9 the
    // size, bytes 10 to 17 the modified time, and byte 18 the name length.
    char header[kRecordHeaderBytes];
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Counts folders rather than records, so progress is reported before every tenth folder.
        if (++counter == 10) {
            if (observer)
                observer->progress(static_cast<double>(i) * 100.0 /
                                   static_cast<double>(order.size()));
            counter = 0;
        }
        const CatalogFolderNode& node = catalog.folder(order[i]);
        // The buffer is reused, so clearing it resets the kind, size and time left by the previous
        // folder's files. A folder record is therefore kind 0 with zeros in those fields.
        std::memset(header, 0, sizeof header);
        // Values above 255 do not fit a byte. writeFullCatalog rejects them first through
        // checkStorable.
        header[1] = static_cast<char>(node.level);
        header[18] = static_cast<char>(node.nameSize);
        out.write(header, sizeof header);
        out.write(node.nameData, node.nameSize);
        // Byte 1 keeps the folder's level, so every file record repeats it for parse to use.
        header[0] = 1;
        for (const CatalogFileRecord& rec : catalog.filesOf(order[i])) {
            std::memcpy(header + 2, &rec.size, 8);
            std::memcpy(header + 10, &rec.modified, 8);
            header[18] = static_cast<char>(rec.nameSize);
            out.write(header, sizeof header);
            out.write(rec.nameData, rec.nameSize);
        }
    }
}

struct StringSink {
    std::string bytes;
    void write(const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); }
};

} // namespace

IoResult parseCatalog(const char* data, std::size_t size, Catalog& catalog,
                      ProgressObserver* observer)
{
    // "the catalogue" stands in for a path in the memory message. Unlike loadCatalog, this does
    // not sort the tree.
    return guardMemory(catalog, "the catalogue", [&] {
        RecordReader in(data, size);
        return parse(in, catalog, observer);
    });
}

IoResult loadCatalog(const std::string& path, Catalog& catalog, ProgressObserver* observer,
                     CatalogInput accepted)
{
    OpenedCatalogFile file = openCatalogFile(path, accepted);
    if (file.error.failed()) {
        catalog.clear();
        return file.error;
    }
    return guardMemory(catalog, path, [&] {
        // The reader takes over the descriptor, and its block is kReadBlock at most.
        RecordReader in(std::move(file), kReadBlock);
        IoResult result = parse(in, catalog, observer);
        // The damage message names how many records were read before the data ended.
        if (result.status == IoResult::Status::Damaged)
            result.message = in.damageMessage(path);
        // Sorting happens inside the guard, so its allocations are covered too. It also runs on a
        // damaged, partly read catalogue.
        catalog.sortTree();
        return result;
    });
}

std::string checkStorable(const Catalog& catalog)
{
    // The description length and the record count are stored as 32-bit fields.
    if (catalog.description.size() > UINT32_MAX)
        return "The description is too long to be stored";
    if (catalog.folders().size() + catalog.files().size() > UINT32_MAX)
        return "The catalogue has too many records to be stored";
    for (const auto& node : catalog.folders()) {
        if (node.level > kMaxLevel)
            return "The folder " +
                   catalog.folderPath(
                       static_cast<std::uint32_t>(&node - catalog.folders().data())) +
                   " lies deeper than 255 levels and cannot be stored";
        if (node.nameSize > kMaxNameBytes)
            return "The folder name " + std::string(node.name()) +
                   " is longer than 255 bytes and cannot be stored";
    }
    for (const auto& rec : catalog.files()) {
        if (rec.nameSize > kMaxNameBytes)
            return "The file name " + std::string(rec.name()) +
                   " is longer than 255 bytes and cannot be stored";
    }
    return {};
}

std::string serializeCatalog(const Catalog& catalog)
{
    StringSink sink;
    writeRecords(sink, catalog, nullptr);
    return std::move(sink.bytes);
}

IoResult writeFullCatalog(const std::string& path, const Catalog& catalog,
                          ProgressObserver* observer)
{
    // Checking before opening means an unstorable catalogue never creates a file.
    std::string problem = checkStorable(catalog);
    if (!problem.empty())
        return IoResult::failure(problem + " (" + path + " was not written)");
    AtomicFile out(path);
    if (!out.open())
        return IoResult::failure(out.error());
    writeRecords(out, catalog, observer);
    if (!out.commit())
        return IoResult::failure(out.error());
    return IoResult::success();
}

IoResult saveDescription(const std::string& path, const std::string& description)
{
    if (description.size() > UINT32_MAX)
        return IoResult::failure("The description is too long to be stored");
    OpenedCatalogFile file = openCatalogFile(path, CatalogInput::RegularFile);
    if (file.error.failed())
        return file.error;
    const int fd = file.fd.get();
    char head[4];
    std::uint32_t oldLen = 0;
    // pread at offset 0 leaves the descriptor's position untouched for the copy below.
    bool sound = ::pread(fd, head, 4, 0) == 4;
    if (sound) {
        oldLen = readU32(head);
        // The records (and their count) must be there to be kept; rewriting
        // a file too short to hold them would lose the catalogue.
        sound = file.size >= 8 + std::uint64_t{oldLen};
    }
    if (!sound)
        return IoResult::failure("Cannot save the description: " + damagedHeaderMessage(path));
    AtomicFile out(path);
    if (!out.open())
        return IoResult::failure(out.error());
    // The length fits in 32 bits, because it was checked above.
    std::uint32_t newLen = static_cast<std::uint32_t>(description.size());
    putU32(out, newLen);
    out.write(description);
    std::vector<char> block(kReadBlock);
    // Copying starts at the old record count, so the count and all records follow the new
    // description byte for byte.
    off_t at = 4 + static_cast<off_t>(oldLen);
    for (;;) {
        // Reads until pread returns 0 at the end of the file. Interrupted reads are retried, and
        // any other error returns before commit.
        ssize_t got = ::pread(fd, block.data(), block.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return IoResult::failure(cannotOpenMessage(path) + ": " + std::strerror(errno));
        if (got == 0)
            break;
        out.write(block.data(), static_cast<std::size_t>(got));
        at += got;
    }
    if (!out.commit())
        return IoResult::failure(out.error());
    return IoResult::success();
}

// Stores bytes as they are, without checking them against the catalogue format.
IoResult writeFileAtomically(const std::string& path, const std::string& bytes)
{
    AtomicFile out(path);
    if (!out.open())
        return IoResult::failure(out.error());
    out.write(bytes);
    if (!out.commit())
        return IoResult::failure(out.error());
    return IoResult::success();
}

} // namespace ocat
