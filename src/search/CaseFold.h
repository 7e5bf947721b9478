#pragma once

#include "catalog/TextFormat.h"

#include <string>
#include <string_view>

namespace ocat {

// Simple Unicode lower-case mapping of one code point (ASCII included).
char32_t lowerCodePoint(char32_t cp);

// The text as the user sees it, as UTF-8: a name that is valid UTF-8 is taken
// as UTF-8, any other name byte by byte as Windows-1252 (catalogues made on
// older systems). With lower set, every character is lower-cased too.
// out is overwritten; its capacity is reused.
void normalizeText(std::string_view text, bool lower, std::string& out);

} // namespace ocat
