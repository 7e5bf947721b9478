#pragma once

#include "catalog/Catalog.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ocat {

// The sort modes shared by the file list, the search results and the
// catalogue list; each list keeps its own, 0 at start, never stored.
enum TSortMode : std::int32_t {
    smNameAsc = 0,
    smNameDesc = 1,
    smSizeAsc = 2,
    smSizeDesc = 3,
    smDateAsc = 4,
    smDateDesc = 5,
    smFolderAsc = 6,
    smFolderDesc = 7,
    smCatalogAsc = 8,
    smCatalogDesc = 9,
};

enum class SortKey { None, Name, Size, Modified, Folder, Catalog };

// What a mode sorts by (None for values outside 0-9) and in which direction.
SortKey sortKeyOf(int mode);
bool isDescending(int mode);
// The column caption whose header carries the arrow in this mode ("" for none).
std::string_view sortCaption(int mode);

// A click on the column with this caption: the same column reverses the
// direction, another known column starts ascending, any other caption leaves
// the mode as it is. Captions are compared exactly (case-sensitive).
int sortModeAfterClick(int mode, std::string_view caption);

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
    // The key of "0", where the block of numeric names sits.
    std::string_view zeroKey();

private:
    std::optional<std::string_view> m_zero;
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
// non-empty and all digits is "numeric": numeric names compare by value
// (9.txt before 10.txt, any number of digits), equal values by the text.
// Other names compare by locale collation (ocat::collate). Comparing a
// numeric name with a text name by collation, as a pairwise rule, would not
// be transitive (9.txt < 10.txt < 1a.txt < 9.txt), so numeric names are kept
// together as one block placed where the text "0" collates: in practice
// before texts that start with a digit or a letter.
struct NameKey {
    TextKey text;
    std::string_view number; // numeric names: the stem without leading zeros
    bool numeric = false;
    bool afterNumbers = false; // text names: collates after the numeric block
};
// With an arena, comparisons use collation keys (for sorting many names).
NameKey nameKey(std::string_view name, CollationArena* arena = nullptr);
int compareNameKeys(const NameKey& a, const NameKey& b);
int compareNames(std::string_view a, std::string_view b);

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
