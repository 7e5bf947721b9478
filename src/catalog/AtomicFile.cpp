#include "AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ocat {

namespace {
constexpr std::size_t kBufferSize = 1 << 20;

std::string folderOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}
} // namespace

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path)), m_target(m_path) {}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open()
{
    // Saving through a symbolic link replaces the file it points at, not the link.
    struct stat linkInfo {};
    if (::lstat(m_path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        if (char* real = ::realpath(m_path.c_str(), nullptr)) {
            m_target = real;
            std::free(real);
        }
    }
    std::string dir = folderOf(m_target);
    std::string base = m_target.substr(m_target.find_last_of('/') + 1);
    m_tempPath = dir + "/." + base + ".tmp-XXXXXX";
    std::string pattern = m_tempPath;
    m_fd = ::mkstemp(pattern.data());
    if (m_fd < 0) {
        m_error = "Cannot create file " + m_path;
        m_tempPath.clear();
        return false;
    }
    m_tempPath = pattern;
    // Keep the permissions of the file being replaced; a new file gets the
    // usual 0666 less the umask rather than mkstemp's 0600.
    struct stat old {};
    mode_t mode;
    if (::stat(m_target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(m_fd, mode);
    m_buffer.reserve(kBufferSize);
    return true;
}

bool AtomicFile::flushBuffer()
{
    const char* p = m_buffer.data();
    std::size_t left = m_buffer.size();
    while (left > 0 && !m_writeFailed) {
        ssize_t n = ::write(m_fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_writeFailed = true;
            m_errno = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return !m_writeFailed;
}

void AtomicFile::write(const void* data, std::size_t size)
{
    if (m_fd < 0 || m_writeFailed)
        return;
    const char* bytes = static_cast<const char*>(data);
    if (m_buffer.size() + size > kBufferSize) {
        flushBuffer();
        if (size >= kBufferSize) {
            m_buffer.assign(bytes, size);
            flushBuffer();
            return;
        }
    }
    m_buffer.append(bytes, size);
}

bool AtomicFile::commit()
{
    if (m_fd < 0) {
        if (m_error.empty())
            m_error = "Cannot create file " + m_path;
        return false;
    }
    flushBuffer();
    if (!m_writeFailed && ::fsync(m_fd) != 0) {
        m_writeFailed = true;
        m_errno = errno;
    }
    if (::close(m_fd) != 0 && !m_writeFailed) {
        m_writeFailed = true;
        m_errno = errno;
    }
    m_fd = -1;
    if (m_writeFailed) {
        m_error = "Cannot write file " + m_path + ": " + std::strerror(m_errno);
        discard();
        return false;
    }
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        m_error = "Cannot create file " + m_path + ": " + std::strerror(errno);
        discard();
        return false;
    }
    m_tempPath.clear();
    // Make the rename itself durable.
    int dirFd = ::open(folderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void AtomicFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
    m_buffer.clear();
}

} // namespace ocat
