/*
 * Small helpers that commands share: the last component of a path, folder lookup by path, integer
 * parsing within bounds, and draining the output buffer.
 */
#include "CliSupport.h"

#include <charconv>
#include <ostream>

namespace ocat::cli {

std::string fileNameOf(std::string_view path)
{
    // Only '/' separates here: "C:\a\b" comes back whole.
    std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::uint32_t> findFolder(const Catalog& catalog, std::string_view path)
{
    // At most two passes: first the exact path, then the path with one trailing separator removed.
    // "/media/cd/docs/" is tried as "/media/cd/docs"; a lone "/" is never trimmed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (std::uint32_t i = 0; i < catalog.folders().size(); ++i)
            if (catalog.folderPath(i) == path)
                return i;
        // "D:\docs\" or "/media/cd/docs/": try again without the trailing separator.
        if (path.size() < 2 || (path.back() != '/' && path.back() != '\\'))
            break;
        path.remove_suffix(1);
    }
    return std::nullopt;
}

std::optional<int> parseInt(std::string_view text, int min, int max)
{
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Rejects partly parsed text such as "12a", as well as leading spaces or '+', which from_chars
    // does not accept, and values outside [min, max].
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
        return std::nullopt;
    return v;
}

void OutputBuffer::flush()
{
    if (!m_buffer.empty()) {
        m_out.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        m_buffer.clear();
    }
}

} // namespace ocat::cli
