#pragma once

#include "catalog/Catalog.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ocat {

// The sort modes shared by the file list, the search results and the
// catalogue list; each list keeps its own, NameAscending at start, never
// stored. The values are the ones the lists have always numbered them by.
enum class SortMode : std::int32_t {
    NameAscending = 0,
    NameDescending = 1,
    SizeAscending = 2,
    SizeDescending = 3,
    DateAscending = 4,
    DateDescending = 5,
    FolderAscending = 6,
    FolderDescending = 7,
    CatalogAscending = 8,
    CatalogDescending = 9,
};

enum class SortKey { None, Name, Size, Modified, Folder, Catalog };

// What a mode sorts by (None for a value outside the enumeration) and in
// which direction.
SortKey sortKeyOf(SortMode mode);
bool isDescending(SortMode mode);
// The column caption whose header carries the arrow in this mode ("" for none).
std::string_view sortCaption(SortMode mode);

// A click on the column with this caption: the same column reverses the
// direction, another known column starts ascending, any other caption leaves
// the mode as it is. Captions are compared exactly (case-sensitive).
SortMode sortModeAfterClick(SortMode mode, std::string_view caption);

// ---- comparisons: three-way, ascending, total -------------------------------
//
// Every comparison below is a total preorder so that a sort can never be
// confused by contradictory answers, whatever bytes a catalogue holds.

// Collation keys for a sort: comparing two keys bytewise (ties by the texts'
// bytes) gives the order of ocat::collate, without a strcoll call per
// comparison. Under the C and POSIX locales a text is its own key. Keys live
// as long as the arena.
class CollationArena {
public:
    CollationArena();
    std::string_view keyOf(std::string_view text);

private:
    StringPool m_keys;
    std::string m_source;
    std::string m_buffer;
    bool m_bytewise;
};

// A text with its collation key (hasKey false: compared with collate). The
// key's first 8 bytes are kept inline as a number, which settles most
// comparisons of a big sort without touching the keys' memory.
struct TextKey {
    std::string_view text;
    std::string_view key;
    std::uint64_t prefix = 0;
    bool hasKey = false;
};
TextKey textKey(std::string_view text, CollationArena* arena);
int compareTextKeys(const TextKey& a, const TextKey& b);

// Name order. A name whose stem (the name without its last 4 characters) is
// non-empty and all digits is "numeric"; numeric names compare by value
// (9.txt before 10.txt, any number of digits), equal values by the text, and
// all other pairs by locale collation (ocat::collate). As a pairwise rule
// that is not transitive (9.txt < 10.txt < 1a.txt < 9.txt), so a sort never
// compares pairs that way: it orders the numeric names by value and the
// others by text, then merges the two runs comparing the texts of their
// heads. The order is total, and it is the pairwise order on every set of
// names where the pairwise rule is itself consistent ("007 - a", "01.txt",
// "0a.txt", "9.txt", "10.txt", "B.txt").
struct NameKey {
    TextKey text;
    std::string_view number; // numeric names: the stem without leading zeros
    bool numeric = false;
};
// With an arena, comparisons use collation keys (for sorting many names).
NameKey nameKey(std::string_view name, CollationArena* arena = nullptr);

// Stable sort of a list's row order by name keys (one per row): equal names
// keep their current order in either direction.
void sortNameOrder(std::vector<std::uint32_t>& order, const std::vector<NameKey>& keys,
                   bool descending);

// Sizes as numbers; a value that is not a number (a damaged record) sorts first.
int compareSizes(double a, double b);

// Chronological key of a stored date-time, in milliseconds; nullopt for a
// value that shows no date (not finite, outside years 1-9999).
std::optional<std::int64_t> dateKey(double value);
// Key of a "dd/mm/yyyy hh:mm" text with any separators (exactly five digit
// groups of 2, 2, 4, 2, 2 digits); nullopt for anything else, such as the
// empty text of an unreadable catalogue file or "00/00/00 00:00:00".
std::optional<std::int64_t> dateTextKey(std::string_view text);
// Texts or values without a date sort first (ascending), then chronologically.
int compareDateKeys(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b);

// Folder and catalogue texts: locale collation, ties by bytes.
int compareTexts(std::string_view a, std::string_view b);

// Stable sort of a list's row order by precomputed keys; equal rows keep
// their current order in either direction.
template <class Key, class Compare>
void sortOrder(std::vector<std::uint32_t>& order, const std::vector<Key>& keys, bool descending,
               Compare compare)
{
    if (descending) {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return compare(keys[a], keys[b]) > 0;
        });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return compare(keys[a], keys[b]) < 0;
        });
    }
}

} // namespace ocat
