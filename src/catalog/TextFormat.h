#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ocat {

// The user's separators; multi-byte (UTF-8) separators are allowed.
struct LocaleSeparators {
    std::string thousands = ",";
    std::string date = "/";
    std::string time = ":";

    // Read from the process locale (call setlocale(LC_ALL, "") first);
    // "," "/" ":" wherever the locale offers none.
    static LocaleSeparators fromSystem();
};

// Whole number of bytes with thousands separators, no decimals.
std::string sizeText(double size, const LocaleSeparators& sep);
void appendSizeText(std::string& out, double size, const LocaleSeparators& sep);

// "dd/mm/yyyy hh:mm" of the stored value as it is (no time-zone conversion).
// A value that is no date (not finite, outside years 1-9999) gives "00/00/0000 00:00".
std::string dateText(double value, const LocaleSeparators& sep);
void appendDateText(std::string& out, double value, const LocaleSeparators& sep);

// Last-write time of a file, in local time at 2-second resolution, as
// "dd/mm/yyyy hh:mm"; "" when the file cannot be opened.
std::string catalogFileDate(const std::string& path, const LocaleSeparators& sep);

// Characters, not bytes: a valid UTF-8 sequence is one character, any other
// byte (text from single-byte code pages) is one character on its own.
std::size_t characterCount(std::string_view text);
// Byte offset of the character with the given index (text size when past the end).
std::size_t characterOffset(std::string_view text, std::size_t index);
// Length in bytes of the character starting at text[0] (1 for a stray byte).
std::size_t characterLength(std::string_view text);

// True when every byte sequence of text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);
// Code point of a Windows-1252 byte (0x80-0x9F slots with no character map
// to the C1 controls, as Latin-1 does). Names that are not UTF-8 come from
// catalogues made on older systems and are read this way.
char32_t cp1252CodePoint(unsigned char byte);

// At most max characters: the head, "...", then the tail (see the contract
// in the model's documentation): "abcdefghijkl", 10 -> "ab...hijkl".
std::string shortenText(std::string_view text, long long max);

// Names shown on a terminal or in tab-separated rows must not carry raw
// control characters: a crafted name could move the cursor or split a row.
// Tab, newline and CR become \t \n \r; every other C0 control, DEL and the
// UTF-8 encoded C1 controls become \xHH per byte. Backslashes stay as they
// are (paths of catalogues made on Windows use them), so this is for display
// and not meant to be decoded.
bool hasControlCharacters(std::string_view text);
void appendControlEscaped(std::string& out, std::string_view text);
std::string controlEscaped(std::string_view text);

} // namespace ocat
