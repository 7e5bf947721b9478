/*
 * Turns cover geometry and font metrics into a character grid and fills that grid with body lines
 * from a catalogue. frontBodyGrid and backBodyGrid convert the insert sizes in inches into
 * characters per line and lines available. buildBodyLines then uses that grid in one of two ways:
 * it right-aligns top-level folder sizes, or it packs every folder or file name into equal-width
 * columns through a ColumnLayout. Names that are not valid UTF-8 are first read as Windows-1252,
 * so character counts and joined lines are always UTF-8.
 */
#include "CoverLayout.h"

#include <algorithm>
#include <cmath>

namespace ocat {

CoverFrame CoverFrame::at(double ox, double oy, double dpiX, double dpiY, double zoom)
{
    CoverFrame f;
    f.originX = ox;
    f.originY = oy;
    // The scales combine resolution and zoom for x() and y(); the integer dpi fields are kept
    // apart for the grid functions.
    f.scaleX = dpiX * zoom;
    f.scaleY = dpiY * zoom;
    f.dpiX = static_cast<int>(dpiX);
    f.dpiY = static_cast<int>(dpiY);
    f.zoom = zoom;
    return f;
}

namespace {
// A font whose "Q" measures nothing (a zero size) still yields a grid.
double measure(int pixels) { return pixels > 0 ? pixels : 1; }

// A non-finite quotient becomes 0 lines or characters rather than reaching the cast.
long long truncated(double v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<long long>(v);
}
} // namespace

BodyGrid frontBodyGrid(const CoverFrame& frame, int firstLineY, int charWidth, int lineHeight)
{
    using namespace cover;
    BodyGrid g;
    // The front body gets half the insert width less the inset. At 96 dpi, zoom 1 and a 10-pixel
    // "Q": (4.75 - 0.1) * 96 = 446.4, so 44 characters.
    g.charsPerLine =
        truncated((kFrontWidth * 0.5 - kMarkGap) * frame.dpiX * frame.zoom / measure(charWidth));
    // The count spans both panels, less what lies above the first line.
    const double above = firstLineY - frame.originY;
    g.linesAvailable = truncated(((2 * kFrontHeight - kMarkGap) * frame.dpiY * frame.zoom - above) /
                                 measure(lineHeight));
    return g;
}

BodyGrid backBodyGrid(const CoverFrame& frame, int charWidth, int lineHeight)
{
    using namespace cover;
    BodyGrid g;
    // The back body lies between the two spine strips: (5.875 - 0.5 - 0.1) * 96 = 506.4, so 50
    // characters at 10 pixels each.
    g.charsPerLine = truncated((kBackWidth - 2 * kSpineWidth - kMarkGap) * frame.dpiX * frame.zoom /
                               measure(charWidth));
    // (4.625 - 0.05) * 96 = 439.2, so 21 lines of 20 pixels.
    g.linesAvailable =
        truncated((kBackHeight - kBackInset) * frame.dpiY * frame.zoom / measure(lineHeight));
    return g;
}

std::string displayUtf8(std::string_view bytes)
{
    // Valid UTF-8 is returned unchanged, so most names cost only a copy.
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Each input byte becomes one code point, written as one to three UTF-8 bytes; the reserve
        // of twice the size is only a starting capacity.
        char32_t cp = cp1252CodePoint(static_cast<unsigned char>(c));
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

ColumnLayout::ColumnLayout(std::size_t itemCount, const BodyGrid& grid)
{
    // When no line fits, one column: every item still gets a line of its own.
    if (grid.linesAvailable > 0) {
        const auto lines = static_cast<std::size_t>(grid.linesAvailable);
        // Ceiling division: 2500 names over 40 lines give 63 columns. With no items m_columns
        // becomes 0, and the width falls back to 1.
        m_columns = (itemCount + lines - 1) / lines;
    }
    // The width is the integer share of the line: 80 characters over 63 columns leaves 1 character
    // per column.
    m_width = m_columns != 0 ? grid.charsPerLine / static_cast<long long>(m_columns) : 1;
    // A row holds about one line's worth of characters; a negative grid width is treated as 0.
    m_row.reserve(static_cast<std::size_t>(std::max(grid.charsPerLine, 0LL)) + 8);
}

void ColumnLayout::add(std::string_view item, std::vector<std::string>& lines)
{
    // In one-column mode, and also with no items, each item becomes its own line, shortened to the
    // whole width.
    if (m_columns <= 1) {
        lines.push_back(shortenText(item, m_width));
        return;
    }
    // A full row is pushed only when the next item arrives, so the last row is always left for
    // finish().
    if (m_inRow == m_columns) {
        lines.push_back(std::move(m_row));
        m_row.clear();
        m_inRow = 0;
    }
    ++m_inRow;
    const auto length = static_cast<long long>(characterCount(item));
    // The last item of a row gets no padding and no separating space.
    if (m_inRow == m_columns) {
        if (length <= m_width)
            m_row += item;
        else
            m_row += m_width < 4 ? std::string("...") : shortenText(item, m_width);
        return;
    }
    // Most names fit their column: no temporary strings for them.
    if (length + 1 <= m_width) {
        m_row += item;
        m_row.append(static_cast<std::size_t>(m_width - length), ' ');
        return;
    }
    // Below 4 characters a shortened text is only the dots; thousands of
    // such columns come from catalogues with a million files.
    std::string shown;
    if (m_width < 4) {
        shown = "...";
    } else {
        // The space is appended before shortening, so it counts within the column width; a shorter
        // result is padded afterward.
        std::string cell(item);
        cell += ' ';
        shown = shortenText(cell, m_width);
    }
    const auto shownLength = static_cast<long long>(characterCount(shown));
    m_row += shown;
    if (shownLength < m_width)
        m_row.append(static_cast<std::size_t>(m_width - shownLength), ' ');
}

void ColumnLayout::finish(std::vector<std::string>& lines)
{
    // Pushes the unfinished last row. In one-column mode m_row stays empty and nothing is added.
    if (!m_row.empty())
        lines.push_back(std::move(m_row));
    m_row.clear();
    m_inRow = 0;
}

namespace {

// The name itself when it is UTF-8, else its conversion held in scratch.
std::string_view asUtf8(std::string_view bytes, std::string& scratch)
{
    // The returned view may point into scratch, so it only holds until the next call overwrites
    // scratch.
    if (isValidUtf8(bytes))
        return bytes;
    scratch = displayUtf8(bytes);
    return scratch;
}

void addRootFolderLines(const Catalog& catalog, const BodyGrid& grid, const LocaleSeparators& sep,
                        std::vector<std::string>& lines)
{
    for (std::uint32_t i : catalog.treeOrder()) {
        const CatalogFolderNode& node = catalog.folder(i);
        // Only level-1 folders are listed, in tree order.
        if (node.level != 1)
            continue;
        // The whole 64-bit total: folders beyond 2 GB are common on DVDs.
        const std::string size = sizeText(static_cast<double>(catalog.folderSize(i)), sep);
        // With 20 characters per line, "\Music " (7) and "1.2 GB" (6) leave a gap of 7 spaces.
        // With a gap of -3 the name's first 3 characters are dropped. When the overflow reaches
        // the whole name, the line holds only the size.
        std::string name = "\\";
        name += displayUtf8(node.name());
        name += ' ';
        const auto nameLength = static_cast<long long>(characterCount(name));
        const auto sizeLength = static_cast<long long>(characterCount(size));
        const long long gap = grid.charsPerLine - nameLength - sizeLength;
        std::string line;
        if (gap > 0) {
            line = name;
            line.append(static_cast<std::size_t>(gap), ' ');
        } else if (-gap < nameLength) {
            line = name.substr(characterOffset(name, static_cast<std::size_t>(-gap)));
        }
        line += size;
        lines.push_back(std::move(line));
    }
}

} // namespace

std::vector<std::string> buildBodyLines(const Catalog& catalog, BodyTextMode mode,
                                        const BodyGrid& grid, const LocaleSeparators& sep)
{
    std::vector<std::string> lines;
    switch (mode) {
    case BodyTextMode::NoText:
        break;
    case BodyTextMode::RootFolders:
        addRootFolderLines(catalog, grid, sep, lines);
        break;
    case BodyTextMode::AllFolders: {
        // The column count comes from the same order that is walked, so every added name has a
        // place in the grid.
        const std::vector<std::uint32_t> order = catalog.treeOrder();
        ColumnLayout layout(order.size(), grid);
        std::string scratch;
        for (std::uint32_t i : order)
            layout.add(asUtf8(catalog.folder(i).name(), scratch), lines);
        layout.finish(lines);
        break;
    }
    case BodyTextMode::AllFiles: {
        // The columns are sized from countFiles, while the names come from walking filesOf over
        // every folder in tree order.
        ColumnLayout layout(catalog.countFiles(), grid);
        std::string scratch;
        for (std::uint32_t i : catalog.treeOrder())
            for (const CatalogFileRecord& f : catalog.filesOf(i))
                layout.add(asUtf8(f.name(), scratch), lines);
        layout.finish(lines);
        break;
    }
    }
    return lines;
}

} // namespace ocat
