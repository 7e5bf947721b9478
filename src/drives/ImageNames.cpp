/*
 * Turns what the ISO 9660 and UDF libraries report into what a mounted disc shows: labels lose
 * their padding, modified UTF-8 becomes plain UTF-8, ISO names lose versions and case, times
 * become Unix-based catalogue times. pathKey builds a path hash one component at a time.
 */
#include "ImageNames.h"

#include "catalog/DateTime.h"
#include "drives/DiscLibraries.h"

#include <cstring>
#include <functional>

namespace ocat::disc {

std::string trimmedRight(const char* text)
{
    // A null text yields an empty string.
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

std::string utf8FromModifiedUtf8(const char* text)
{
    std::string out;
    if (!text)
        return out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t n = std::strlen(text);
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        // Six bytes are needed for a high surrogate (ED A0..AF xx) followed by a low one (ED
        // B0..BF xx); a lone surrogate or a short tail is copied byte by byte.
        if (i + 5 < n && p[i] == 0xED && (p[i + 1] & 0xF0) == 0xA0 && p[i + 3] == 0xED &&
            (p[i + 4] & 0xF0) == 0xB0) {
            unsigned hi = ((p[i + 1] & 0x0F) << 6) | (p[i + 2] & 0x3F);
            unsigned lo = ((p[i + 4] & 0x0F) << 6) | (p[i + 5] & 0x3F);
            // Example: ED A0 80 ED B0 80 gives hi 0 and lo 0, so cp is 0x10000, written as F0 90
            // 80 80.
            unsigned cp = 0x10000 + (hi << 10) + lo;
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            i += 6;
        } else {
            out += static_cast<char>(p[i]);
            ++i;
        }
    }
    return out;
}

std::string isoDisplayName(const char* raw, bool rockRidge, bool lowerCase)
{
    std::string s = raw;
    if (rockRidge)
        return s; // Rock Ridge names are shown as recorded
    // "README.TXT;1" becomes "README.TXT"; the size check keeps a bare ";1".
    if (s.size() > 2 && s[s.size() - 2] == ';' && s.back() == '1')
        s.resize(s.size() - 2);
    // The size check keeps a single ".".
    while (s.size() >= 2 && s.back() == '.')
        s.pop_back();
    if (lowerCase)
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    return s;
}

double unixSecondsFromTm(struct tm& tm)
{
    // tm_gmtoff says how far the fields are from UTC (0 when given in UTC).
    long offset = tm.tm_gmtoff;
    return static_cast<double>(timegm(&tm) - offset);
}

double isoModified(const IsoLibrary& iso, iso9660_stat_t* st)
{
    struct tm tm {};
    const iso_rock_time_t& m = st->rr.modify;
    bool ok = false;
    if (st->rr.b3_rock == yep && m.b_used) {
        ok = m.b_longdate ? iso.iso9660_get_ltime(&m.t.ltime, &tm)
                          : iso.iso9660_get_dtime(&m.t.dtime, false, &tm);
    }
    // Falls back when the Rock Ridge time is absent, unused or fails to convert.
    if (!ok)
        tm = st->tm;
    return dateTimeFromUnix(static_cast<std::int64_t>(unixSecondsFromTm(tm)));
}

std::uint64_t pathKey(std::uint64_t folder, std::string_view name)
{
    // Mixing the parent key first makes "a/b" and "b/a" give different keys.
    std::uint64_t h = (folder ^ 0x9E3779B97F4A7C15ULL) * 0xFF51AFD7ED558CCDULL;
    h ^= std::hash<std::string_view>{}(name);
    h *= 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 33);
}

} // namespace ocat::disc
