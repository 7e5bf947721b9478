#pragma once

#include <string>
#include <string_view>

namespace ocat::test {

// A fresh folder under $TMPDIR removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(std::string_view name) const { return m_path + "/" + std::string(name); }
    // Writes bytes to a file below the folder (parents are made) and returns its path.
    std::string write(std::string_view name, std::string_view bytes) const;

private:
    std::string m_path;
};

std::string readFile(const std::string& path);

// Removes a tree whose paths may exceed PATH_MAX, working relative to open folders.
void removeTreeAt(int parentFd, const char* name);

} // namespace ocat::test
