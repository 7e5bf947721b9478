#include "CatalogFile.h"

#include "AtomicFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "the catalogue format is little-endian and is read by copying bytes");

namespace ocat {

std::string cannotOpenMessage(const std::string& path) { return "Cannot open file " + path; }
std::string cannotCreateMessage(const std::string& path) { return "Cannot create file " + path; }
std::string damagedMessage(const std::string& path)
{
    return "The catalogue " + path + " is damaged: it ends before all its records";
}

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

// Bytes either already in memory or pulled from a file through one reused
// buffer; records are at most 274 bytes, so a refill keeps the unread tail.
class Input {
public:
    Input(const char* data, std::size_t size) : m_cur(data), m_end(data + size) {}
    explicit Input(int fd) : m_fd(fd), m_buffer(kReadBlock) {}

    // True when n bytes are available at data().
    bool need(std::size_t n)
    {
        if (static_cast<std::size_t>(m_end - m_cur) >= n)
            return true;
        if (m_fd < 0)
            return false;
        return refill(n);
    }
    const char* data() const { return m_cur; }
    void skip(std::size_t n) { m_cur += n; }
    // Reads n bytes into out, across refills (for the description, any size).
    bool read(std::string& out, std::size_t n)
    {
        out.clear();
        while (n > 0) {
            if (!need(1))
                return false;
            std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(m_end - m_cur));
            out.append(m_cur, take);
            m_cur += take;
            n -= take;
        }
        return true;
    }

private:
    bool refill(std::size_t n)
    {
        std::size_t left = static_cast<std::size_t>(m_end - m_cur);
        if (n > m_buffer.size())
            m_buffer.resize(n);
        if (left > 0)
            std::memmove(m_buffer.data(), m_cur, left);
        m_cur = m_buffer.data();
        m_end = m_cur + left;
        while (static_cast<std::size_t>(m_end - m_cur) < n && !m_eof) {
            char* writeAt = m_buffer.data() + (m_end - m_cur);
            std::size_t room = m_buffer.size() - static_cast<std::size_t>(m_end - m_cur);
            ssize_t got = ::read(m_fd, writeAt, room);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                m_eof = true; // a read error is treated as the end of the data
                break;
            }
            m_end += got;
        }
        return static_cast<std::size_t>(m_end - m_cur) >= n;
    }

    int m_fd = -1;
    std::vector<char> m_buffer;
    const char* m_cur = nullptr;
    const char* m_end = nullptr;
    bool m_eof = false;
};

std::uint32_t readU32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The record loop shared by file and memory reading. remainingHint is the
// number of bytes after the header when known (to size allocations), else 0.
IoResult parse(Input& in, std::size_t totalSize, Catalog& catalog, ProgressObserver* observer)
{
    catalog.clear();
    if (!in.need(4))
        return {IoResult::Status::Damaged, {}};
    std::uint32_t descLen = readU32(in.data());
    in.skip(4);
    if (!in.read(catalog.description, descLen))
        return {IoResult::Status::Damaged, {}};
    if (!in.need(4))
        return {IoResult::Status::Damaged, {}};
    std::uint32_t count = readU32(in.data());
    in.skip(4);

    // Size the storage from what the file can really hold, never from the
    // count alone: a damaged count must not allocate gigabytes.
    if (totalSize > 0) {
        std::size_t after = totalSize > 8 + std::size_t{descLen} ? totalSize - 8 - descLen : 0;
        std::size_t fitting = std::min<std::size_t>(count, after / kRecordHeaderBytes);
        std::size_t nameBytes =
            after > fitting * kRecordHeaderBytes ? after - fitting * kRecordHeaderBytes : 0;
        catalog.reserve(0, fitting, nameBytes);
    }

    std::uint32_t current = kNoFolder;
    unsigned counter = 0;
    for (std::uint32_t j = 0; j < count; ++j) {
        if (++counter == 10) {
            if (observer)
                observer->progress(static_cast<double>(j) * 100.0 / count);
            counter = 0;
        }
        if (!in.need(kRecordHeaderBytes))
            return {IoResult::Status::Damaged, {}};
        const char* r = in.data();
        auto kind = static_cast<unsigned char>(r[0]);
        auto level = static_cast<unsigned char>(r[1]);
        auto nameLen = static_cast<unsigned char>(r[18]);
        double size, modified;
        std::memcpy(&size, r + 2, 8);
        std::memcpy(&modified, r + 10, 8);
        in.skip(kRecordHeaderBytes);
        if (!in.need(nameLen))
            return {IoResult::Status::Damaged, {}};
        std::string_view name(in.data(), nameLen);
        in.skip(nameLen);

        if (kind == 0) {
            if (current == kNoFolder) {
                current = catalog.addFolder(kNoFolder, name);
            } else if (catalog.folder(current).level < level) {
                // One level deeper, however far the stored level jumps.
                current = catalog.addFolder(current, name);
            } else {
                std::uint32_t n = current;
                while (catalog.folder(n).level > level)
                    n = catalog.folder(n).parent;
                current = catalog.addFolder(catalog.folder(n).parent, name);
            }
        } else if (kind == 1) {
            if (current != kNoFolder) // a file before any folder has nowhere to go
                catalog.addFile(current, size, modified, name);
        }
        // Records of any other kind are read and dropped.
    }
    return IoResult::success();
}

void putU32(AtomicFile& out, std::uint32_t v) { out.write(&v, 4); }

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
    char header[kRecordHeaderBytes];
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (++counter == 10) {
            if (observer)
                observer->progress(static_cast<double>(i) * 100.0 /
                                   static_cast<double>(order.size()));
            counter = 0;
        }
        const CatalogFolderNode& node = catalog.folder(order[i]);
        std::memset(header, 0, sizeof header);
        header[1] = static_cast<char>(node.level);
        header[18] = static_cast<char>(node.nameSize);
        out.write(header, sizeof header);
        out.write(node.nameData, node.nameSize);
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
    Input in(data, size);
    return parse(in, size, catalog, observer);
}

IoResult loadCatalog(const std::string& path, Catalog& catalog, ProgressObserver* observer)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        catalog.clear();
        return IoResult::failure(cannotOpenMessage(path));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        catalog.clear();
        return IoResult::failure(cannotOpenMessage(path));
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Input in(fd);
    IoResult result = parse(in, static_cast<std::size_t>(st.st_size), catalog, observer);
    ::close(fd);
    if (result.status == IoResult::Status::Damaged)
        result.message = damagedMessage(path);
    catalog.sortTree();
    return result;
}

std::string checkStorable(const Catalog& catalog)
{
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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return IoResult::failure(cannotOpenMessage(path));
    struct stat st {};
    char head[4];
    std::uint32_t oldLen = 0;
    bool sound = ::fstat(fd, &st) == 0 && ::pread(fd, head, 4, 0) == 4;
    if (sound) {
        oldLen = readU32(head);
        // The records (and their count) must be there to be kept; rewriting
        // a file too short to hold them would lose the catalogue.
        sound = static_cast<std::uint64_t>(st.st_size) >= 8 + std::uint64_t{oldLen};
    }
    if (!sound) {
        ::close(fd);
        return IoResult::failure("Cannot save the description: " + damagedMessage(path));
    }
    AtomicFile out(path);
    if (!out.open()) {
        ::close(fd);
        return IoResult::failure(out.error());
    }
    std::uint32_t newLen = static_cast<std::uint32_t>(description.size());
    putU32(out, newLen);
    out.write(description);
    std::vector<char> block(kReadBlock);
    off_t at = 4 + static_cast<off_t>(oldLen);
    for (;;) {
        ssize_t got = ::pread(fd, block.data(), block.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return IoResult::failure(cannotOpenMessage(path) + ": " + std::strerror(errno));
        }
        if (got == 0)
            break;
        out.write(block.data(), static_cast<std::size_t>(got));
        at += got;
    }
    ::close(fd);
    if (!out.commit())
        return IoResult::failure(out.error());
    return IoResult::success();
}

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
