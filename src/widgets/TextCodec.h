#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace ocat {

// Names and descriptions are raw bytes in the core. Shown as UTF-8 where they
// are valid UTF-8, else as Windows-1252 (catalogues made on older systems).
QString decodeText(std::string_view bytes);
// Edited text goes back as UTF-8.
std::string encodeText(const QString& text);

} // namespace ocat
