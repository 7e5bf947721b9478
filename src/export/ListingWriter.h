#pragma once

// The lines of a listing, built in place in large blocks; shared by the
// listing of a loaded tree and the one read straight from a file.

#include "Listing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ocat::listing {

// A block of finished lines.
struct TextBlock {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::string_view text() const { return {data.get(), size}; }
};

// Lines are built in place in one large block: handed to the sink when full,
// or, without a sink, kept growing until taken (a part of a listing made on
// another thread).
class LineBuffer {
public:
    explicit LineBuffer(ListingSink* sink);

    // Room for n more bytes; write them at the pointer, then commit().
    char* reserve(std::size_t n)
    {
        if (m_block.capacity - m_block.size < n)
            makeRoom(n);
        return m_block.data.get() + m_block.size;
    }
    void commit(const char* end)
    {
        m_block.size = static_cast<std::size_t>(end - m_block.data.get());
    }
    // Hands what is buffered to the sink.
    void flush();
    // Without a sink: the lines so far; writing goes on in `next` (emptied;
    // one of the same size when it has no data).
    TextBlock take(TextBlock next);

private:
    void makeRoom(std::size_t n);

    ListingSink* m_sink;
    TextBlock m_block;
};

// Text of a value for one line: either in the caller's small buffer or, for
// the rare value the fast path does not cover, in a string.
struct ValueText {
    // Texts in `small` fit in kRoom bytes; the bytes after them can be read,
    // so a short text is copied with one fixed-size move.
    static constexpr std::size_t kRoom = 64;
    char small[kRoom + 32];
    std::string large;
    std::string_view text;
};

// sizeText, with the common case formatted straight into a small buffer.
class SizeTexts {
public:
    explicit SizeTexts(const LocaleSeparators& sep);
    // The text and its length in characters.
    std::size_t format(double size, ValueText& out) const;

private:
    friend class ListingWriter;
    // format(), inlined into the line makers.
    std::size_t formatInLine(double size, ValueText& out) const;

    const LocaleSeparators& m_sep;
    bool m_asciiSep;
    bool m_oneByte;
    char m_groups[1000][4];
};

// dateText, with the common case formatted straight into a small buffer
// from small tables (a year's digits, a day's and month's).
class DateTexts {
public:
    explicit DateTexts(const LocaleSeparators& sep);
    std::size_t format(double value, ValueText& out);

private:
    friend class ListingWriter;
    // format(), inlined into the line makers.
    std::size_t formatInLine(double value, ValueText& out);

    const LocaleSeparators& m_sep;
    bool m_ascii;
    bool m_singleByte;
    bool m_fits;
    std::array<std::array<char, 8>, 2 * 366> m_dayMonth{};
};

// Writes folder and file lines as the options say. The caller walks the
// tree and keeps path() the current folder's path (lines with full paths
// read it).
class ListingWriter {
public:
    // A null sink: the lines are kept until take().
    ListingWriter(const ListingOptions& options, ListingSink* sink);

    std::string& path() { return m_path; }
    // Names passed in are followed by at least 32 readable bytes (a part's
    // read buffer), so short ones are copied with one fixed-size move.
    void setNamesPadded(bool padded) { m_namesPadded = padded; }
    void setSeparator(char sep) { m_sep = sep; }
    void flush() { m_out.flush(); }
    TextBlock take(TextBlock next) { return m_out.take(std::move(next)); }

    void folderLine(std::string_view name, unsigned level);
    void fileLine(unsigned folderLevel, std::string_view name, double size, double modified);

private:
    std::string_view displayed(std::string_view text);
    long long indentOf(unsigned level) const
    {
        return m_o.indent ? static_cast<long long>(level) * m_o.indentStep : 0;
    }
    char* pathColumn(char* p, std::string_view text, bool padded);

    const ListingOptions& m_o;
    LineBuffer m_out;
    SizeTexts m_sizes;
    DateTexts m_dates;
    ValueText m_size;
    ValueText m_date;
    const bool m_custom;
    // The usual line (columns, right-aligned size and date, a name as
    // stored, a one-byte line end) has a path of its own.
    bool m_plainColumns = false;
    char m_lineEndByte = '\n';
    bool m_namesPadded = false;
    std::size_t m_lineSlack = 0;
    char m_sep = '/';
    std::string m_path;
    std::string m_filePath;
    std::string m_escaped; // a name or path as displayed, when it needed escaping
};

} // namespace ocat::listing
