#pragma once

#include "catalog/Catalog.h"
#include "catalog/TextFormat.h"

#include <string>
#include <string_view>
#include <vector>

namespace ocat {

// Physical sizes of the two jewel-case inserts, in inches.
namespace cover {
inline constexpr double kMargin = 0.5; // page edge to insert; the marks live in it
inline constexpr double kFrontWidth = 9.5; // two panels of 4.75
inline constexpr double kFrontHeight = 4.7;
inline constexpr double kBackWidth = 5.875; // both spine strips included
inline constexpr double kBackHeight = 4.625;
inline constexpr double kSpineWidth = 0.25;
inline constexpr double kMarkGap = 0.1;    // crop mark to insert; front text inset
inline constexpr double kBackInset = 0.05; // back text and spine inset

// Page = insert plus the margin on every side.
inline constexpr double kFrontPageWidth = kFrontWidth + 2 * kMargin;
inline constexpr double kFrontPageHeight = kFrontHeight + 2 * kMargin;
inline constexpr double kBackPageWidth = kBackWidth + 2 * kMargin;
inline constexpr double kBackPageHeight = kBackHeight + 2 * kMargin;
} // namespace cover

enum class CoverSide { Front, Back };

// The order of the body-text choices in the print window.
enum class BodyTextMode { NoText, RootFolders, AllFolders, AllFiles };
// The order of the spine justification choices.
enum class SpineJustify { Top, Bottom, Center };

// Where and how large one drawing of a cover page is.
struct CoverFrame {
    double originX = 0; // device position of the page's top-left corner; may be negative
    double originY = 0;
    double scaleX = 96; // device pixels per inch times zoom
    double scaleY = 96;
    int dpiX = 96; // the device's own pixels per inch
    int dpiY = 96;
    double zoom = 1;

    // Inches from the page corner to device pixels, truncated toward zero
    // (never rounded) so preview and paper share one layout.
    int x(double inches) const { return static_cast<int>(originX + scaleX * inches); }
    int y(double inches) const { return static_cast<int>(originY + scaleY * inches); }

    // A frame at zoom z and origin (ox, oy) for a device of the given resolution.
    static CoverFrame at(double ox, double oy, double dpiX, double dpiY, double zoom);
};

// How many characters fit one body line and how many lines the cover offers,
// given the body font's character width and line height in device pixels.
// firstLineY is the device y of the front's first body line; only its
// distance from the page origin counts, so the preview lays text out as the
// paper does wherever the page sits in the window.
struct BodyGrid {
    long long charsPerLine = 0;
    long long linesAvailable = 0;
};
BodyGrid frontBodyGrid(const CoverFrame& frame, int firstLineY, int charWidth, int lineHeight);
BodyGrid backBodyGrid(const CoverFrame& frame, int charWidth, int lineHeight);

// A name as UTF-8: kept when it already is, else read as Windows-1252 (the
// rule the windows use to show names), so lines can join names of both kinds.
std::string displayUtf8(std::string_view bytes);

// Lays items out in rows of columns. One column (also when no line fits):
// each item shortened to the full line. More: each row holds `columns` items,
// each padded to the column width except the last of the row.
class ColumnLayout {
public:
    ColumnLayout(std::size_t itemCount, const BodyGrid& grid);
    std::size_t columns() const { return m_columns; }
    long long columnWidth() const { return m_width; }
    void add(std::string_view item, std::vector<std::string>& lines);
    void finish(std::vector<std::string>& lines);

private:
    std::size_t m_columns = 1;
    long long m_width = 1;
    std::size_t m_inRow = 0;
    std::string m_row;
};

// The body lines of a cover from the catalogue (UTF-8 text).
//  RootFolders: one line per top-level folder, "\name " and the folder's
//  whole size flush right; a line too long loses the start of its name.
//  AllFolders / AllFiles: every folder / file name in tree order, in columns.
std::vector<std::string> buildBodyLines(const Catalog& catalog, BodyTextMode mode,
                                        const BodyGrid& grid, const LocaleSeparators& sep);

} // namespace ocat
