/*
 * Builds test .cdc bytes. The header is a little-endian 32-bit description length, the description
 * and a 32-bit record count. Each record follows as a kind byte, a level byte, size and modified
 * time as little-endian 64-bit doubles, a one-byte name length and the name. folder and file only
 * fix the kind byte at 0 or 1.
 */
#include "CatalogBuilder.h"

#include <cstring>

namespace ocat::test {

// Writes v least significant byte first, so 0x01020304 gives the bytes 04 03 02 01.
std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// memcpy copies the double's bit pattern into an integer, whose bytes are then written low byte
// first.
std::string le64(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return s;
}

CdcBytes::CdcBytes(std::string_view description, std::uint32_t count)
{
    m_bytes = le32(static_cast<std::uint32_t>(description.size()));
    m_bytes += description;
    // The count is written as given and need not match the number of records appended later.
    m_bytes += le32(count);
}

CdcBytes& CdcBytes::record(std::uint8_t kind, std::uint8_t level, std::string_view name,
                           double size, double modified)
{
    m_bytes += static_cast<char>(kind);
    m_bytes += static_cast<char>(level);
    m_bytes += le64(size);
    m_bytes += le64(modified);
    // The one-byte length goes before the name bytes.
    m_bytes += static_cast<char>(name.size());
    m_bytes += name;
    return *this;
}

CdcBytes& CdcBytes::folder(std::uint8_t level, std::string_view name)
{
    return record(0, level, name);
}

CdcBytes& CdcBytes::file(std::uint8_t level, std::string_view name, double size, double modified)
{
    return record(1, level, name, size, modified);
}

} // namespace ocat::test
