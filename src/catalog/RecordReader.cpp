#include "RecordReader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ocat {

namespace {

std::uint32_t readU32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool isStream(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode); }

// A small file needs no big block (a search over many small catalogues, the
// fuzz targets); the block still holds any record.
std::size_t blockFor(const OpenedCatalogFile& file, std::size_t wanted)
{
    constexpr std::size_t kSmallest = 4096;
    wanted = std::max(wanted, kRecordHeaderBytes + kMaxNameBytes);
    if (!file.regular || file.size >= wanted)
        return wanted;
    return std::min(wanted, std::max<std::size_t>(kSmallest, file.size + 1));
}

} // namespace

OpenedCatalogFile openCatalogFile(const std::string& path, CatalogInput accepted)
{
    OpenedCatalogFile file;
    auto refuse = [&](std::string message) {
        file.fd.reset();
        file.error = IoResult::failure(std::move(message));
        return std::move(file);
    };
    // Look before opening: opening a device can have effects of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !(accepted == CatalogInput::RegularFileOrStream && isStream(st.st_mode)))
        return refuse(notRegularFileMessage(path));

    // O_NONBLOCK: a FIFO nobody writes to must not hang the open.
    file.fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.fd.valid() || ::fstat(file.fd.get(), &st) != 0)
        return refuse(cannotOpenMessage(path));
    if (S_ISREG(st.st_mode)) {
        file.regular = true;
        file.size = static_cast<std::uint64_t>(st.st_size);
        ::posix_fadvise(file.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    } else if (!(accepted == CatalogInput::RegularFileOrStream && isStream(st.st_mode))) {
        return refuse(notRegularFileMessage(path));
    }
    // Reads wait for data again, so a pipe with a writer is read as its data
    // arrives; one without a writer still reads as empty.
    int flags = ::fcntl(file.fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

std::string checkCatalogFile(const std::string& path)
{
    OpenedCatalogFile file = openCatalogFile(path, CatalogInput::RegularFile);
    return file.error.failed() ? file.error.message : std::string();
}

RecordReader::RecordReader(const char* data, std::size_t size)
    : m_regular(true), m_fileSize(size), m_consumed(size), m_cur(data), m_end(data + size),
      m_eof(true)
{
}

RecordReader::RecordReader(const char* data, std::size_t size, const Resume& at)
    : m_regular(true), m_fileSize(at.offset + size), m_consumed(at.offset + size), m_cur(data),
      m_end(data + size), m_eof(true), m_count(at.left), m_left(at.left), m_headerRead(true),
      m_depth(at.depth), m_anyFolder(at.anyFolder)
{
}

RecordReader::RecordReader(OpenedCatalogFile file, std::size_t blockBytes)
    : m_fd(std::move(file.fd)), m_regular(file.regular), m_fileSize(file.size),
      m_capacity(blockFor(file, blockBytes)),
      m_buffer(std::make_unique_for_overwrite<char[]>(m_capacity)), m_cur(m_buffer.get()),
      m_end(m_buffer.get()), m_eof(!m_fd.valid())
{
}

bool RecordReader::fill(std::size_t n)
{
    auto have = static_cast<std::size_t>(m_end - m_cur);
    if (have >= n)
        return true;
    if (m_eof)
        return false;
    std::memmove(m_buffer.get(), m_cur, have);
    m_cur = m_buffer.get();
    while (have < n) {
        ssize_t got = ::read(m_fd.get(), m_buffer.get() + have, m_capacity - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_eof = true; // a read error ends the data like the end of the file
            break;
        }
        have += static_cast<std::size_t>(got);
        m_consumed += static_cast<std::uint64_t>(got);
    }
    m_end = m_cur + have;
    return have >= n;
}

bool RecordReader::readDescription(std::string* description, std::uint32_t length)
{
    const std::size_t buffered = std::min<std::size_t>(length, static_cast<std::size_t>(m_end - m_cur));
    std::uint64_t rest = length - buffered;
    // What the source can still deliver after the buffered bytes, where known.
    const std::uint64_t inFile = m_fileSize > m_consumed ? m_fileSize - m_consumed : 0;

    if (description) {
        description->clear();
        // Never more than the file holds: a damaged length must not allocate
        // gigabytes, and a real one is allocated once, exactly.
        if (m_regular)
            description->reserve(buffered + static_cast<std::size_t>(std::min(rest, inFile)));
        description->append(m_cur, buffered);
    }
    m_cur += buffered;
    if (rest == 0)
        return true;
    if (!m_fd.valid() || m_eof)
        return false;

    if (!description && m_regular) {
        off_t at = ::lseek(m_fd.get(), static_cast<off_t>(rest), SEEK_CUR);
        if (at >= 0) {
            m_consumed += rest;
            return true; // past the end shows as the record count missing
        }
    }
    // Read straight into the description (or discard through the block):
    // a stream is bounded by what actually arrives.
    m_cur = m_end = m_buffer.get();
    while (rest > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(rest, m_capacity));
        char* into = m_buffer.get();
        if (description && m_regular) {
            // Up to the size the file had when opened, so the description
            // stays the one allocation reserved above.
            const std::uint64_t left = m_fileSize > m_consumed ? m_fileSize - m_consumed : 0;
            if (left == 0) {
                m_eof = true;
                return false;
            }
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, left));
            std::size_t size = description->size();
            description->resize(size + want);
            into = description->data() + size;
        }
        ssize_t got = ::read(m_fd.get(), into, want);
        if (got < 0 && errno == EINTR) {
            if (description && m_regular)
                description->resize(description->size() - want);
            continue;
        }
        std::size_t used = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (description) {
            if (m_regular)
                description->resize(description->size() - want + used);
            else
                description->append(into, used);
        }
        if (got <= 0) {
            m_eof = true;
            return false;
        }
        m_consumed += used;
        rest -= used;
    }
    return true;
}

bool RecordReader::readHeader(std::string* description)
{
    if (!fill(4)) {
        m_damaged = true;
        return false;
    }
    const std::uint32_t length = readU32(m_cur);
    m_cur += 4;
    if (!readDescription(description, length) || !fill(4)) {
        m_damaged = true;
        return false;
    }
    m_count = readU32(m_cur);
    m_cur += 4;
    m_left = m_count;
    m_headerRead = true;
    if (m_regular) {
        const std::uint64_t buffered = static_cast<std::uint64_t>(m_end - m_cur);
        const std::uint64_t inFile = m_fileSize > m_consumed ? m_fileSize - m_consumed : 0;
        m_bytesAfterHeader = m_fd.valid() ? buffered + inFile : buffered;
    }
    return true;
}

std::string RecordReader::damageMessage(const std::string& path) const
{
    if (!m_headerRead)
        return damagedHeaderMessage(path);
    return damagedMessage(path, recordsRead(), m_count);
}

} // namespace ocat
