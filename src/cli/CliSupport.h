#pragma once

#include "catalog/Catalog.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace ocat::cli {

// The last component of a path: the catalogue list's default caption.
std::string fileNameOf(std::string_view path);

// The folder whose path (as Catalog::folderPath writes it) is path; a
// trailing separator is allowed ("D:\docs\" finds D:\docs).
std::optional<std::uint32_t> findFolder(const Catalog& catalog, std::string_view path);

// A whole number within [min, max], or nullopt.
std::optional<int> parseInt(std::string_view text, int min, int max);

// Collects output in one large block and hands it to the stream in big
// writes; flushed on destruction.
class OutputBuffer {
public:
    explicit OutputBuffer(std::ostream& out) : m_out(out) { m_buffer.reserve(kSize + 1024); }
    ~OutputBuffer() { flush(); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    void append(std::string_view text)
    {
        m_buffer += text;
        if (m_buffer.size() >= kSize)
            flush();
    }
    void append(char c) { m_buffer += c; }
    // Room for n more bytes, written in place by the caller; finishWrite()
    // after them.
    char* extend(std::size_t n)
    {
        const std::size_t at = m_buffer.size();
        m_buffer.resize(at + n);
        return m_buffer.data() + at;
    }
    void finishWrite()
    {
        if (m_buffer.size() >= kSize)
            flush();
    }
    void flush();

private:
    static constexpr std::size_t kSize = 1 << 20;
    std::ostream& m_out;
    std::string m_buffer;
};

} // namespace ocat::cli
