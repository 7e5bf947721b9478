#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ocat::test {

// Builds raw .cdc bytes record by record, so tests can state files exactly,
// including ones the writer would never produce.
class CdcBytes {
public:
    explicit CdcBytes(std::string_view description, std::uint32_t count);
    CdcBytes& folder(std::uint8_t level, std::string_view name);
    CdcBytes& file(std::uint8_t level, std::string_view name, double size, double modified);
    CdcBytes& record(std::uint8_t kind, std::uint8_t level, std::string_view name, double size = 0,
                     double modified = 0);
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

std::string le32(std::uint32_t v);
std::string le64(double v);

} // namespace ocat::test
