#pragma once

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

// Name order. A name whose stem (the name without its last 4 characters) is
// non-empty and all digits is "numeric": numeric names compare by value
// (9.txt before 10.txt, any number of digits), equal values by the text.
// Other names compare by locale collation (ocat::collate). Comparing a
// numeric name with a text name by collation, as a pairwise rule, would not
// be transitive (9.txt < 10.txt < 1a.txt < 9.txt), so numeric names are kept
// together as one block placed where the text "0" collates: in practice
// before texts that start with a digit or a letter.
struct NameKey {
    std::string_view text;
    std::string_view number;   // numeric names: the stem without leading zeros
    bool numeric = false;
    bool afterNumbers = false; // text names: collates after the numeric block
};
NameKey nameKey(std::string_view name);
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
