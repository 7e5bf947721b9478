#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ocat {

// An ini-format text file read and changed the way the Windows profile
// functions treat it, so files made there open here and edits keep
// everything they do not touch:
// - "[name]" lines start sections; "key=value" lines are keys; a line with
//   no "=" is a key with an empty value; blank lines and lines starting with
//   ";" are neither. Lines before the first section belong to no section.
// - Section and key names compare without regard to ASCII case; names and
//   values lose surrounding blanks, and a value in one pair of matching
//   quotes (" or ') loses them.
// - LF and CR LF line ends are both read; a rewritten section takes the
//   file's own line end (CR LF for a new file). A leading UTF-8 byte order
//   mark is skipped.
// - Replacing a section leaves every other byte of the file as it was.
// Bytes are not decoded: names and values are raw.
class ProfileFile {
public:
    struct Entry {
        std::string key;
        std::string value;
        bool operator==(const Entry&) const = default;
    };

    ProfileFile() = default;
    explicit ProfileFile(std::string bytes);

    const std::string& bytes() const { return m_bytes; }

    // True when a section of this name holds at least one key.
    bool hasSection(std::string_view section) const;
    // The section's keys in file order, each with the value of its own line
    // (a key name given twice is two entries). Only the first section of a
    // name is read, as a lookup would find it.
    std::vector<Entry> entries(std::string_view section) const;
    // The value of the first key of this name in the section.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Removes every section of this name and writes one holding entries in
    // place of the first (at the end of the file when there was none). No
    // entries: the section is only removed. Throws std::invalid_argument for
    // a name or value that a line cannot hold (a line break in it).
    void replaceSection(std::string_view section, const std::vector<Entry>& entries);

    // How a value is written so that reading gives it back: quoted when it
    // has surrounding blanks or is itself in matching quotes.
    static std::string encodeValue(std::string_view value);

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        Kind kind = Kind::Other;
        std::size_t begin = 0; // first byte of the line
        std::size_t next = 0;  // first byte after its line end
        std::string name;      // section name or key
        std::string value;
    };

    void parse();
    std::string lineEnd() const;

    std::string m_bytes;
    std::vector<Line> m_lines;
};

} // namespace ocat
