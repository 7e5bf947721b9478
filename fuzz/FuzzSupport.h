#pragma once

#include "catalog/RecordReader.h"

#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace ocat::fuzz {

// The programs run under the user's locale; fuzz the UTF-8 one (strcoll,
// collation keys, separators) rather than the C locale a bare process has.
inline void useUtf8Locale()
{
    if (!std::setlocale(LC_ALL, "C.UTF-8"))
        std::setlocale(LC_ALL, "C.utf8");
}

// One in-memory file per process holding the input, so file readers can be
// fuzzed without touching the disk.
class MemoryFile {
public:
    MemoryFile() : m_fd(memfd_create("catalogue", MFD_CLOEXEC))
    {
        if (m_fd < 0)
            std::abort();
    }
    void assign(const char* data, std::size_t size)
    {
        if (ftruncate(m_fd, 0) != 0 ||
            pwrite(m_fd, data, size, 0) != static_cast<ssize_t>(size))
            std::abort();
        m_size = size;
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }
    // A fresh descriptor on the file, read from its start.
    OpenedCatalogFile open() const
    {
        OpenedCatalogFile file;
        file.fd.reset(::open(path().c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.fd.valid())
            std::abort();
        file.regular = true;
        file.size = m_size;
        return file;
    }

private:
    int m_fd;
    std::size_t m_size = 0;
};

} // namespace ocat::fuzz
