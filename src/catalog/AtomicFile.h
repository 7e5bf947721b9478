#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ocat {

// Writes a file so that it is either fully replaced or left as it was: the
// bytes go to a temporary file in the target's folder, which is flushed to
// disk and renamed over the target on commit(). Destroying an uncommitted
// AtomicFile removes the temporary file. Writes are buffered.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false (and error()) when that fails.
    bool open();
    void write(const void* data, std::size_t size);
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
    // Flushes, syncs and renames; false (and error()) on any failure, in
    // which case the target is untouched.
    bool commit();
    void discard();

    const std::string& error() const { return m_error; }
    const std::string& path() const { return m_path; }

private:
    bool flushBuffer();

    std::string m_path;   // as given (for messages)
    std::string m_target; // resolved target (a symbolic link is replaced through)
    std::string m_tempPath;
    std::string m_error;
    std::string m_buffer;
    int m_fd = -1;
    bool m_writeFailed = false;
    int m_errno = 0;
};

} // namespace ocat
