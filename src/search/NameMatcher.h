#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ocat {

// Decides whether a name contains the search text: a plain substring test at
// any position, no wildcards ("*" and "?" are ordinary characters). Names and
// text are compared as the user sees them (UTF-8, or Windows-1252 for bytes
// that are not UTF-8); case-blind matching lower-cases both with the Unicode
// simple mapping.
//
// Besides matches(), the matcher can scan a whole buffer of catalogue records
// for places worth a look (find()), so a search over a file does not test
// name by name: checkName() then settles whether such a place lies inside a
// given name. Not thread-safe (it keeps a scratch buffer).
class NameMatcher {
public:
    NameMatcher(std::string_view pattern, bool caseSensitive);

    bool matches(std::string_view name) const;

    // A place found by find(): either an occurrence of the text (exact, and
    // wholly before the limit find() was given), or a position from which the
    // name around it must be decided by the full comparison.
    struct Hit {
        const char* at = nullptr;
        bool exact = false;
    };
    // First place in [from, end); at == end when there is none.
    Hit find(const char* from, const char* end) const;

    // Does the name at [nameStart, nameEnd) match? cursor is the last result
    // of find() over a buffer that holds the name (or any position not after
    // nameStart, which makes it search again); it is advanced as needed, with
    // limit as the end of the buffer. Names must be visited in buffer order.
    bool checkName(const char* nameStart, const char* nameEnd, const char* limit, Hit& cursor) const
    {
        if (m_matchesAll)
            return true;
        for (;;) {
            if (cursor.at < nameStart) {
                cursor = find(nameStart, limit);
                continue;
            }
            if (cursor.at >= nameEnd)
                return false;
            if (!cursor.exact)
                return matchesSlowly(
                    std::string_view(nameStart, static_cast<std::size_t>(nameEnd - nameStart)));
            if (cursor.at + m_needle.size() <= nameEnd)
                return true;
            cursor = find(cursor.at + 1, limit);
        }
    }

    bool matchesAll() const { return m_matchesAll; }
    // Off only to hold the 32-byte scan (where the processor has it) to the
    // narrower one in tests: both must find the same places in the same order.
    void setWideScan(bool on);
    const std::string& needle() const { return m_needle; }

private:
    enum class Mode {
        Exact,      // ASCII text, case-sensitive: byte for byte
        AsciiBlind, // ASCII text, case-blind: ASCII letters folded
        NonAscii,   // any other text: every name holding a non-ASCII byte is decided in full
    };

    bool matchesSlowly(std::string_view name) const;
    bool verify(const char* p) const;
    // The candidate scans 32 bytes at a time (64 where none starts), where the
    // processor can (AVX2): from p on while 32 bytes and the text fit; true
    // with hit when found, else p is where the narrower scan goes on.
    bool findWide(const char*& p, const char* end, Hit& hit) const;
    const char* firstHighByteWide(const char* p, const char* end) const;

    std::string m_needle; // the text as compared (normalized, lower-cased when case-blind)
    bool m_caseSensitive;
    bool m_matchesAll = false;
    Mode m_mode = Mode::Exact;
    // Case-blind ASCII text holding "i" or "k": names with U+0130 or U+212A
    // (whose lower cases are those ASCII letters) need the full comparison.
    bool m_watchSpecials = false;
    unsigned char m_foldMask[2] = {0, 0}; // 0x20 where the first/last byte is a letter (case-blind)
    bool m_wide = false;                  // findWide() may run here
    mutable std::string m_scratch;
};

} // namespace ocat
