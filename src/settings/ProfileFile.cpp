/*
 * Parses an ini-format byte string into a table of lines, each with its byte range, kind, name and
 * value, and answers lookups from that table. parse runs in the constructor and again after every
 * replaceSection, so m_lines always matches m_bytes. Lookups go through entries, which reads only
 * the first section of a name. replaceSection builds new bytes by copying untouched line ranges
 * byte for byte, splicing in one freshly written section, and then reparsing.
 */
#include "ProfileFile.h"

#include <stdexcept>

namespace ocat {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are trimmed; a CR before LF is removed separately in parse.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII-only case folding: "Session" matches "SESSION", but bytes above 127 must be equal.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// Needs two characters, so a lone quote is kept; mixed quotes such as "a' are kept too.
bool inMatchingQuotes(std::string_view s)
{
    return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

bool holdsLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }
} // namespace

ProfileFile::ProfileFile(std::string bytes) : m_bytes(std::move(bytes)) { parse(); }

void ProfileFile::parse()
{
    m_lines.clear();
    std::size_t pos = 0;
    // Skipping the leading mark keeps it out of the first line's name, while Line offsets still
    // count from the start of m_bytes, so replaceSection copies the mark back unchanged.
    if (std::string_view(m_bytes).starts_with("\xEF\xBB\xBF"))
        pos = 3;
    while (pos < m_bytes.size()) {
        Line line;
        line.begin = pos;
        std::size_t lf = m_bytes.find('\n', pos);
        // A last line with no LF gets end and next equal to the size, which ends the loop.
        std::size_t end = lf == std::string::npos ? m_bytes.size() : lf;
        line.next = lf == std::string::npos ? m_bytes.size() : lf + 1;
        std::string_view text(m_bytes.data() + pos, end - pos);
        // The CR is dropped before trimming, so CR LF and LF files give the same names and values.
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        text = trimmed(text);
        if (text.empty() || text.front() == ';') {
            line.kind = Kind::Other;
        } else if (text.front() == '[') {
            line.kind = Kind::Section;
            // Without a closing ']', the rest of the line is the name: "[abc" names section "abc".
            std::string_view name = text.substr(1);
            std::size_t close = name.find(']');
            if (close != std::string_view::npos)
                name = name.substr(0, close);
            line.name = trimmed(name);
        } else {
            line.kind = Kind::Key;
            std::size_t eq = text.find('=');
            // A line with no "=" is a key whose value stays empty.
            if (eq == std::string_view::npos) {
                line.name = text;
            } else {
                line.name = trimmed(text.substr(0, eq));
                std::string_view value = trimmed(text.substr(eq + 1));
                // Only one pair is removed: "a b" in quotes reads as a b, and a value of four
                // single quotes reads as two.
                if (inMatchingQuotes(value))
                    value = value.substr(1, value.size() - 2);
                line.value = value;
            }
        }
        m_lines.push_back(std::move(line));
        pos = m_lines.back().next;
    }
}

std::vector<ProfileFile::Entry> ProfileFile::entries(std::string_view section) const
{
    std::vector<Entry> result;
    bool inside = false;
    bool seen = false;
    for (const Line& line : m_lines) {
        if (line.kind == Kind::Section) {
            // Once the matching section has begun, the next header ends the scan, so later
            // sections of the same name are ignored; non-matching sections before it leave seen
            // false.
            if (seen)
                break;
            inside = sameName(line.name, section);
            seen = inside;
        } else if (inside && line.kind == Kind::Key) {
            result.push_back({line.name, line.value});
        }
    }
    return result;
}

// A section that is present but holds no keys counts as absent.
bool ProfileFile::hasSection(std::string_view section) const { return !entries(section).empty(); }

std::optional<std::string> ProfileFile::value(std::string_view section, std::string_view key) const
{
    // entries returns a temporary, so the value can be moved out; the first key of the name wins.
    for (Entry& e : entries(section))
        if (sameName(e.key, key))
            return std::move(e.value);
    return std::nullopt;
}

std::string ProfileFile::lineEnd() const
{
    // Only the first LF decides; a file with no LF at all (empty or one line) gets CR LF.
    std::size_t lf = m_bytes.find('\n');
    if (lf != std::string::npos && (lf == 0 || m_bytes[lf - 1] != '\r'))
        return "\n";
    return "\r\n";
}

std::string ProfileFile::encodeValue(std::string_view value)
{
    if (value.empty())
        return {};
    // " x" is written as " x" in quotes and reads back with its blank; 'a' in quotes is wrapped
    // again so that only the outer pair is removed on reading.
    if (isBlank(value.front()) || isBlank(value.back()) || inMatchingQuotes(value))
        return "\"" + std::string(value) + "\"";
    return std::string(value);
}

void ProfileFile::replaceSection(std::string_view section, const std::vector<Entry>& entries)
{
    // Everything is checked before any change, so a throw leaves the file as it was. A key with
    // "=", surrounding blanks, no text, or a leading '[' or ';' would be read back as a different
    // line.
    if (holdsLineBreak(section) || section.find(']') != std::string_view::npos)
        throw std::invalid_argument("a section name cannot hold a line break or ']'");
    for (const Entry& e : entries)
        if (holdsLineBreak(e.key) || holdsLineBreak(e.value) ||
            e.key.find('=') != std::string::npos || trimmed(e.key) != e.key || e.key.empty() ||
            e.key.front() == '[' || e.key.front() == ';')
            throw std::invalid_argument("a session line cannot hold this name or value");

    const std::string eol = lineEnd();
    std::string text = "[" + std::string(section) + "]" + eol;
    for (const Entry& e : entries)
        text += e.key + "=" + encodeValue(e.value) + eol;
    // With no entries, text is empty, so the matching sections are only deleted.
    if (entries.empty())
        text.clear();

    std::string out;
    out.reserve(m_bytes.size() + text.size() + 2);
    bool placed = false;
    bool skipping = false;
    std::size_t copied = 0; // bytes of m_bytes handled so far
    for (const Line& line : m_lines) {
        // Skipping turns on at a matching header and stays on until the next header; lines before
        // the first section are never skipped.
        if (line.kind == Kind::Section)
            skipping = sameName(line.name, section);
        if (skipping) {
            // Keeps the bytes between the last skipped line and this one, then moves past this
            // line; the new section goes where the first matching header stood.
            out.append(m_bytes, copied, line.begin - copied);
            copied = line.next;
            if (!placed) {
                out += text;
                placed = true;
            }
        }
    }
    // Copies everything after the last skipped line.
    out.append(m_bytes, copied, std::string::npos);
    if (!placed && !text.empty()) {
        // Adds a line end when the last line lacks one, so the new header starts its own line.
        if (!out.empty() && out.back() != '\n')
            out += eol;
        out += text;
    }
    m_bytes = std::move(out);
    parse();
}

} // namespace ocat
