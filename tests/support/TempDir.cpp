/*
 * Manages per-test scratch folders. The constructor makes a unique folder under $TMPDIR, or /tmp,
 * and write puts files below it. The destructor deletes the whole tree, first restoring owner
 * permissions on subfolders so that removal can enter them. readFile returns a file's bytes.
 * removeTreeAt deletes a tree through descriptor-relative calls, so paths deeper than PATH_MAX can
 * still be removed.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace ocat::test {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in place,
    // which is why the buffer itself is passed.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ocat-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // Every filesystem call here uses the error_code overload, so the destructor never throws and
    // failures are skipped.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinked folders are left alone so that only folders inside the tree get their
        // permissions changed; a folder lacking owner read, write or execute cannot be listed or
        // emptied by remove_all.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const
{
    std::filesystem::path p = std::filesystem::path(m_path) / std::string(name);
    // Without an error_code argument this throws on failure; it does nothing when the parents
    // already exist.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state covers both a file that failed to open and a write that failed.
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
    return p.string();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened yields no bytes, so the result is an empty string.
    ss << in.rdbuf();
    return ss.str();
}

void removeTreeAt(int parentFd, const char* name)
{
    // O_NOFOLLOW makes a symlink fail to open as a folder, so links are unlinked rather than
    // followed.
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
        DIR* d = ::fdopendir(fd);
        // Names are collected first, so that nothing is deleted while readdir is still walking the
        // same stream.
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.emplace_back(e->d_name);
        for (const auto& n : names)
            if (::unlinkat(dirfd(d), n.c_str(), 0) != 0)
                removeTreeAt(dirfd(d), n.c_str());
        ::closedir(d);
    }
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

} // namespace ocat::test
