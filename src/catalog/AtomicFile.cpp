#include "AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <algorithm>
#include <vector>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ocat {

namespace {
constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::size_t kNameMax = 255;
constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kRandomChars = 6;
constexpr int kMaxLinkHops = 40;

std::string folderOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME.tmp-" with NAME cut (at a character boundary) so that the whole
// temporary name stays within the 255-byte limit of a file name.
std::string tempPrefixFor(const std::string& base)
{
    std::size_t room = kNameMax - 1 - kTempMarker.size() - kRandomChars;
    std::size_t keep = std::min(base.size(), room);
    while (keep > 0 && keep < base.size() &&
           (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;
    std::string prefix;
    prefix.reserve(1 + keep + kTempMarker.size());
    prefix += '.';
    prefix.append(base, 0, keep);
    prefix += kTempMarker;
    return prefix;
}

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string randomSuffix()
{
    // One engine per thread: indexes are written from several at once.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::string s(kRandomChars, 'x');
    for (char& c : s)
        c = kAlphabet[engine() % kAlphabet.size()];
    return s;
}

bool isTemporaryOf(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + kRandomChars || !name.starts_with(prefix))
        return false;
    for (char c : name.substr(prefix.size()))
        if (kAlphabet.find(c) == std::string_view::npos)
            return false;
    return true;
}

void syncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path)), m_target(m_path) {}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::fail(std::string message)
{
    if (m_error.empty())
        m_error = std::move(message);
}

// Follows symbolic links by their text to the name that is to be replaced,
// and decides between replacing and writing through.
bool AtomicFile::resolveTarget()
{
    std::string p = m_path;
    bool named = false; // p exists and is not a link
    for (int hops = 0;; ++hops) {
        struct stat ls {};
        if (::lstat(p.c_str(), &ls) != 0) {
            if (errno != ENOENT) {
                fail("Cannot create file " + m_path);
                return false;
            }
            break; // a new name (perhaps at the end of a dangling link)
        }
        if (!S_ISLNK(ls.st_mode)) {
            named = true;
            break;
        }
        if (hops == kMaxLinkHops) {
            fail("Cannot create file " + m_path + ": " + std::strerror(ELOOP));
            return false;
        }
        std::string text(PATH_MAX, '\0');
        ssize_t n = ::readlink(p.c_str(), text.data(), text.size());
        if (n < 0 || static_cast<std::size_t>(n) >= text.size()) {
            fail("Cannot create file " + m_path);
            return false;
        }
        text.resize(static_cast<std::size_t>(n));
        p = text.starts_with('/') ? text : folderOf(p) + "/" + text;
    }

    // What the name finally is, following links the way an open would
    // (this also sees through /proc/self/fd links, whose text is no path).
    struct stat st {};
    bool exists = ::stat(m_path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        fail("Cannot create file " + m_path + ": " + std::strerror(errno));
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        fail("Cannot write file " + m_path + ": " + std::strerror(EISDIR));
        return false;
    }
    if (exists) {
        struct stat end {};
        bool sameFile = named && ::stat(p.c_str(), &end) == 0 && end.st_dev == st.st_dev &&
                        end.st_ino == st.st_ino;
        if (!S_ISREG(st.st_mode) || !sameFile) {
            m_writeThrough = true;
            m_writeThroughRegular = S_ISREG(st.st_mode);
            return true;
        }
    }
    m_target = p;
    m_targetExists = exists;
    return true;
}

bool AtomicFile::open()
{
    if (!resolveTarget())
        return false;
    if (m_writeThrough) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) {
            fail("Cannot write file " + m_path + ": " + std::strerror(errno));
            return false;
        }
        return true;
    }
    m_folder = folderOf(m_target);
    m_tempPrefix = tempPrefixFor(baseNameOf(m_target));

    struct stat old {};
    if (m_targetExists) {
        // The folder being writable lets a rename replace any file in it;
        // a file the user could not write must not be replaced that way.
        int probe = ::open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) {
            fail("Cannot write file " + m_path + ": " + std::strerror(errno));
            return false;
        }
        ::fstat(probe, &old);
        ::close(probe);
    }
    if (!createTemporary(m_targetExists))
        return false;
    if (m_targetExists) {
        // Keep who owns the file and who may read it. Only root may give a
        // file away; others may still keep its group when they belong to it.
        struct stat mine {};
        ::fstat(m_fd, &mine);
        if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
            if (::fchown(m_fd, old.st_uid, old.st_gid) != 0)
                (void)::fchown(m_fd, static_cast<uid_t>(-1), old.st_gid);
        }
        ::fchmod(m_fd, old.st_mode & 07777);
    }
    return true;
}

bool AtomicFile::createTemporary(bool replacing)
{
    // An unnamed file needs /proc/self/fd to be given a name at the end.
    static const bool procAvailable = ::access("/proc/self/fd", X_OK) == 0;
    if (procAvailable) {
        m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_unnamed = true;
            ::flock(m_fd, LOCK_EX); // marks the temporary as alive while it has a name
            return true;
        }
    }
    // File systems without O_TMPFILE: a named temporary.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = m_folder + "/" + m_tempPrefix + randomSuffix();
        mode_t mode = replacing ? 0600 : 0666; // a replaced file's mode is set after
        m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (m_fd >= 0) {
            m_tempPath = name;
            ::flock(m_fd, LOCK_EX);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    fail("Cannot create file " + m_path);
    return false;
}

// Gives the unnamed temporary a name beside the target.
bool AtomicFile::nameTemporary()
{
    std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = m_folder + "/" + m_tempPrefix + randomSuffix();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempPath = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
}

bool AtomicFile::flushBuffer()
{
    writeOut(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return !m_writeFailed;
}

void AtomicFile::writeOut(const char* p, std::size_t left)
{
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
        wrote(static_cast<std::uint64_t>(n));
    }
}

// A durable save waits in commit() for its bytes to reach the disk: the
// write-back of each megabyte starts as soon as it is written, while the
// next is made, so that wait covers little more than the last one. (Only a
// hint: a failure still shows at the sync.)
void AtomicFile::wrote(std::uint64_t bytes)
{
    m_written += bytes;
    if (m_durable && !m_writeThrough && m_written - m_sentFrom >= kBufferSize) {
        ::sync_file_range(m_fd, static_cast<off64_t>(m_sentFrom),
                          static_cast<off64_t>(m_written - m_sentFrom), SYNC_FILE_RANGE_WRITE);
        m_sentFrom = m_written;
    }
}

void AtomicFile::write(const void* data, std::size_t size)
{
    if (m_fd < 0 || m_writeFailed)
        return;
    const char* bytes = static_cast<const char*>(data);
    if (m_buffer.size() + size > kBufferSize) {
        flushBuffer();
        if (size >= kBufferSize) {
            writeOut(bytes, size); // large pieces go out as they are, uncopied
            return;
        }
    }
    if (m_buffer.capacity() < kBufferSize)
        m_buffer.reserve(kBufferSize); // only once something small is written
    m_buffer.append(bytes, size);
}

void AtomicFile::write(std::span<const std::string_view> pieces)
{
    if (m_fd < 0 || m_writeFailed)
        return;
    flushBuffer();
    std::vector<iovec> vectors;
    for (std::string_view piece : pieces)
        if (!piece.empty())
            vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
    std::size_t at = 0;
    while (at < vectors.size() && !m_writeFailed) {
        const int n = static_cast<int>(std::min<std::size_t>(vectors.size() - at, IOV_MAX));
        ssize_t written = ::writev(m_fd, vectors.data() + at, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_writeFailed = true;
            m_errno = errno;
            break;
        }
        wrote(static_cast<std::uint64_t>(written));
        // A short write stops mid-piece: carry on from the first byte not written.
        auto left = static_cast<std::size_t>(written);
        while (at < vectors.size() && left >= vectors[at].iov_len)
            left -= vectors[at++].iov_len;
        if (at < vectors.size()) {
            vectors[at].iov_base = static_cast<char*>(vectors[at].iov_base) + left;
            vectors[at].iov_len -= left;
        }
    }
}

void AtomicFile::writeFrom(int fd, std::uint64_t size)
{
    if (m_fd < 0 || m_writeFailed)
        return;
    flushBuffer();
    off_t from = 0;
    bool inKernel = true;
    while (size > 0 && !m_writeFailed) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1 << 30));
        ssize_t n = -1;
        if (inKernel) {
            n = ::copy_file_range(fd, &from, m_fd, nullptr, piece, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
                inKernel = false; // another file system, or an old kernel: copied here
                continue;
            }
        } else {
            if (m_buffer.capacity() < kBufferSize)
                m_buffer.reserve(kBufferSize);
            m_buffer.resize(std::min<std::size_t>(piece, kBufferSize));
            n = ::pread(fd, m_buffer.data(), m_buffer.size(), from);
            if (n > 0) {
                m_buffer.resize(static_cast<std::size_t>(n));
                flushBuffer();
                from += n;
            } else {
                m_buffer.clear();
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_writeFailed = true;
            m_errno = n < 0 ? errno : EIO; // the source ended early
            break;
        }
        if (inKernel)
            wrote(static_cast<std::uint64_t>(n));
        size -= static_cast<std::uint64_t>(n);
    }
}

bool AtomicFile::commit()
{
    if (m_fd < 0) {
        fail("Cannot create file " + m_path);
        return false;
    }
    flushBuffer();
    bool durable = m_durable && (!m_writeThrough || m_writeThroughRegular);
    if (!m_writeFailed && durable && ::fsync(m_fd) != 0) {
        m_writeFailed = true;
        m_errno = errno;
    }
    if (m_writeThrough || !m_unnamed) {
        if (::close(m_fd) != 0 && !m_writeFailed) {
            m_writeFailed = true;
            m_errno = errno;
        }
        m_fd = -1;
    }
    if (m_writeFailed) {
        m_error = "Cannot write file " + m_path + ": " + std::strerror(m_errno);
        discard();
        return false;
    }
    if (m_writeThrough)
        return true;

    if (m_unnamed) {
        // A new name takes the file at once; an existing one is replaced by
        // a rename from a temporary name (a link cannot replace a file).
        std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        bool linked = !m_targetExists && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD,
                                                  m_target.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked && !nameTemporary()) {
            m_error = "Cannot create file " + m_path + ": " + std::strerror(errno);
            discard();
            return false;
        }
    }
    if (!m_tempPath.empty() && ::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        m_error = "Cannot create file " + m_path + ": " + std::strerror(errno);
        discard();
        return false;
    }
    m_tempPath.clear();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_durable)
        syncFolder(m_folder); // makes the rename itself durable
    if (m_sweeps)
        removeStaleTemporaries();
    return true;
}

namespace {

// Removes the temporary name if no save holds it (a save running now holds
// its lock).
bool removeIfUnlocked(int dirFd, const char* name)
{
    int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, name, 0) == 0;
    ::close(fd);
    return removed;
}

} // namespace

bool AtomicFile::removeIfStaleTemporary(int dirFd, const char* name, const std::string& fileName)
{
    return isTemporaryOf(name, tempPrefixFor(fileName)) && removeIfUnlocked(dirFd, name);
}

// Temporaries of this target left by a save that was killed: nobody holds
// their lock any more. One being written by a save running now is locked.
void AtomicFile::removeStaleTemporaries() const
{
    int dirFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (isTemporaryOf(e->d_name, m_tempPrefix))
            removeIfUnlocked(dirFd, e->d_name);
    }
    ::closedir(dir);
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
