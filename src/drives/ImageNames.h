#pragma once

#include <cdio/iso9660.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Names, times and path keys of disc images as a mounted disc shows them.
namespace ocat::disc {

struct IsoLibrary;

// Text with its trailing blanks and NULs removed (volume labels are padded).
std::string trimmedRight(const char* text);

// UDF names come as modified UTF-8: characters beyond the BMP are two
// 3-byte surrogates, joined here into one 4-byte sequence as the kernel
// shows them.
std::string utf8FromModifiedUtf8(const char* text);

// ISO 9660 names as the kernel shows them: Joliet and plain names without
// the version ";1" and trailing dots, plain ones (no Rock Ridge, no Joliet)
// in lower case; Rock Ridge names as recorded.
std::string isoDisplayName(const char* raw, bool rockRidge, bool lowerCase);

// Seconds since 1970 of broken-down fields that carry their UTC offset.
double unixSecondsFromTm(struct tm& tm);

// The file's last-write time: the Rock Ridge modify time when recorded, else
// the directory record's. Whole seconds, as the mounted disc shows them.
double isoModified(const IsoLibrary& iso, iso9660_stat_t* st);

// A 64-bit key for a path, built a component at a time: the bridge's two
// trees are matched by path without building path texts.
std::uint64_t pathKey(std::uint64_t folder, std::string_view name);

} // namespace ocat::disc
