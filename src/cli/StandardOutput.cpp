/*
 * FdStreamBuf is a streambuf over a raw file descriptor with a 64 KiB buffer. Small writes gather
 * in the buffer, while blocks larger than its free space flush it and go straight to write(2). The
 * first write error is kept in m_errno, every later write then fails, and finish reports it after
 * flushing and closing. regularFileEnd and truncateTo let a caller mark the end of a regular file
 * and cut it back there. occupyClosedStandardDescriptors fills closed descriptors 0 to 2 with
 * /dev/null.
 */
#include "StandardOutput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ocat::cli {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}

FdStreamBuf::FdStreamBuf(int fd) : m_fd(fd), m_buffer(kBufferSize)
{
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

bool FdStreamBuf::writeAll(const char* data, std::size_t size)
{
    // Once an error is kept, nothing more is written, so output cannot resume past a gap.
    if (m_errno != 0)
        return false;
    while (size > 0) {
        ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Standard output inherited in non-blocking mode: wait, do not fail.
                pollfd ready{m_fd, POLLOUT, 0};
                // poll waits with no time limit until the descriptor is writable; if poll fails
                // for another reason, that errno is kept below.
                if (::poll(&ready, 1, -1) >= 0 || errno == EINTR)
                    continue;
            }
            m_errno = errno;
            return false;
        }
        // A write of zero bytes for a nonzero size would loop forever, so it is treated as EIO.
        if (n == 0) {
            m_errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FdStreamBuf::flushBuffer()
{
    auto size = static_cast<std::size_t>(pptr() - pbase());
    // The buffer is reset before writing, so bytes from a failed write are dropped rather than
    // retried.
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    return size == 0 || writeAll(m_buffer.data(), size);
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c)
{
    if (!flushBuffer())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize FdStreamBuf::xsputn(const char* data, std::streamsize size)
{
    auto n = static_cast<std::size_t>(size);
    // When the data fits in the free space it is only copied, e.g. a 100-byte row with 1 KiB left.
    if (n <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), data, n);
        pbump(static_cast<int>(n));
        return size;
    }
    // Large blocks (listings, search rows) go straight out.
    if (!flushBuffer() || !writeAll(data, n))
        return 0;
    return size;
}

int FdStreamBuf::sync() { return flushBuffer() ? 0 : -1; }

long long FdStreamBuf::regularFileEnd()
{
    struct stat st {};
    // Flushed first so that st_size and the current position both include the buffered bytes.
    if (m_fd < 0 || !flushBuffer() || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int flags = ::fcntl(m_fd, F_GETFL);
    // In append mode writes go to the end whatever the offset, so no end is reported.
    if (flags < 0 || (flags & O_APPEND) != 0)
        return -1;
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    // Written at its end only: cutting the file back there later must not
    // lose anything that was already in it.
    return at >= 0 && at == st.st_size ? static_cast<long long>(at) : -1;
}

void FdStreamBuf::truncateTo(long long offset)
{
    // The buffered bytes were written after the marked end, so they are discarded rather than
    // flushed.
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    if (m_fd < 0)
        return;
    if ((::ftruncate(m_fd, static_cast<off_t>(offset)) != 0 ||
         ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) &&
        m_errno == 0)
        m_errno = errno;
}

bool FdStreamBuf::finish()
{
    flushBuffer();
    if (m_fd >= 0) {
        // A file system may report a deferred write error only on close.
        if (::close(m_fd) != 0 && errno != EINTR && m_errno == 0)
            m_errno = errno;
        m_fd = -1;
    }
    return m_errno == 0;
}

void occupyClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        // Only descriptors that are closed (EBADF) are filled, so a file opened later cannot take
        // the number 0, 1 or 2.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int filler = ::open("/dev/null", O_RDONLY);
        // open returns the lowest free number, so filler can be fd itself; it then already fills
        // the slot and stays open.
        if (filler >= 0 && filler != fd) {
            ::dup2(filler, fd);
            ::close(filler);
        }
    }
}

} // namespace ocat::cli
