#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ocat {

// Writes a file so that it is either fully replaced or left as it was. The
// bytes go to a temporary file in the target's folder (unnamed where the
// file system allows, so a killed process leaves nothing behind), which is
// flushed to disk and renamed over the target on commit(). Destroying an
// uncommitted AtomicFile drops the temporary file. Writes are buffered.
//
// What the name may be:
// - a new name, or a regular file the user may write: replaced atomically,
//   keeping its permissions and, where the process may, its owner and group;
//   one the user may not write is refused ("Cannot write file %s: Permission
//   denied") rather than replaced because its folder happens to be writable;
// - a symbolic link: the file it leads to is replaced (or created, when the
//   link dangles), the link stays;
// - a device, a FIFO, or a /proc/self/fd link to anything but a named
//   regular file: written through, as a shell redirection would, since
//   replacing it would put a regular file in place of /dev/null or a pipe;
// - a folder: refused.
// A successful save also removes temporaries of the same target that a
// killed save left behind.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Off for files that can be made again (caches): commit() then skips the
    // syncs; a crash leaves the old file, no file, or one its reader rejects.
    void setDurable(bool durable) { m_durable = durable; }
    // Off where a folder holds many files and something else sweeps it (the
    // name-index cache's prune): commit() then does not read the whole
    // folder for temporaries a killed save left, once per file written.
    void setSweepsTemporaries(bool on) { m_sweeps = on; }
    // Removes the entry name of the folder open as dirFd if it is a
    // temporary made for a file named fileName that no save holds any more;
    // whether it did.
    static bool removeIfStaleTemporary(int dirFd, const char* name, const std::string& fileName);

    // Creates the temporary file; false (and error()) when that fails.
    bool open();
    void write(const void* data, std::size_t size);
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
    // The pieces one after another, in as few system calls as they allow
    // and without copying them (large files made in parts).
    void write(std::span<const std::string_view> pieces);
    // The first `size` bytes of the open file fd, copied within the kernel
    // where it can (no trip through this process's memory).
    void writeFrom(int fd, std::uint64_t size);
    // Flushes, syncs and renames; false (and error()) on any failure, in
    // which case the target is untouched (unless it is written through).
    bool commit();
    void discard();

    const std::string& error() const { return m_error; }
    const std::string& path() const { return m_path; }

private:
    bool resolveTarget();
    bool createTemporary(bool replacing);
    bool nameTemporary();
    void removeStaleTemporaries() const;
    bool flushBuffer();
    void writeOut(const char* p, std::size_t size);
    void wrote(std::uint64_t bytes);
    void fail(std::string message);

    std::string m_path;   // as given (for messages)
    std::string m_target; // the file replaced: the end of any symbolic links
    std::string m_folder;
    std::string m_tempPrefix; // ".NAME.tmp-", NAME shortened to fit the name limit
    std::string m_tempPath;   // a named temporary, while one exists
    std::string m_error;
    std::string m_buffer;
    int m_fd = -1;
    bool m_durable = true;
    bool m_sweeps = true;
    bool m_writeThrough = false;
    bool m_writeThroughRegular = false;
    bool m_unnamed = false; // O_TMPFILE: named only on commit
    bool m_targetExists = false;
    bool m_writeFailed = false;
    int m_errno = 0;
    std::uint64_t m_written = 0; // bytes written to the file so far
    std::uint64_t m_sentFrom = 0; // bytes before this were handed to write-back early
};

} // namespace ocat
