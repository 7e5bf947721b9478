#include "Listing.h"

#include "catalog/DateTime.h"
#include "catalog/RecordReader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ocat {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
constexpr std::size_t kFirstBufferBytes = std::size_t{64} << 10;
constexpr std::size_t kReadBlock = std::size_t{1} << 18;

// Characters of a text; most names are ASCII, which is told by OR-ing
// eight bytes at a time and testing their high bits once.
inline std::size_t charCount(std::string_view s)
{
    const char* d = s.data();
    const std::size_t n = s.size();
    std::uint64_t high = 0;
    if (n >= 8) {
        std::uint64_t w;
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&w, d + i, 8);
            high |= w;
        }
        std::memcpy(&w, d + n - 8, 8);
        high |= w;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            high |= static_cast<unsigned char>(d[i]);
    }
    if ((high & 0x8080808080808080ull) == 0)
        return n;
    return characterCount(s);
}

bool isAscii(std::string_view s) { return charCount(s) == s.size(); }

char* putTwoDigits(char* p, unsigned v)
{
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
}

// Copies short texts (most names and every value) without a library call:
// two overlapping fixed-size copies cover any length in a range.
inline char* put(char* p, std::string_view s)
{
    const char* src = s.data();
    const std::size_t n = s.size();
    if (n >= 16 && n <= 32) {
        std::memcpy(p, src, 16);
        std::memcpy(p + n - 16, src + n - 16, 16);
    } else if (n >= 8 && n < 16) {
        std::memcpy(p, src, 8);
        std::memcpy(p + n - 8, src + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(p, src, 4);
        std::memcpy(p + n - 4, src + n - 4, 4);
    } else if (n > 0 && n < 4) {
        p[0] = src[0];
        p[n / 2] = src[n / 2];
        p[n - 1] = src[n - 1];
    } else if (n > 32) {
        std::memcpy(p, src, n);
    }
    return p + n;
}

constexpr std::size_t kSpaceRun = 32;
constexpr char kSpaces[kSpaceRun + 1] = "                                ";

// Writes k spaces; a short run is one fixed-size store, which may write up
// to kSpaceRun bytes (lines reserve that much slack).
inline char* putSpaces(char* p, long long k)
{
    if (k <= 0)
        return p;
    if (k <= static_cast<long long>(kSpaceRun))
        std::memcpy(p, kSpaces, kSpaceRun);
    else
        std::memset(p, ' ', static_cast<std::size_t>(k));
    return p + k;
}

// Text of a value for one line: either in the caller's small buffer or, for
// the rare value the fast path does not cover, in a string.
struct ValueText {
    char small[64];
    std::string large;
    std::string_view text;
};

// sizeText, with the common case (a whole number of bytes below 10^15)
// formatted straight into a small buffer, three digits at a time from a
// table of "separator + three digits" when the separator is one byte.
class SizeTexts {
public:
    explicit SizeTexts(const LocaleSeparators& sep)
        : m_sep(sep), m_asciiSep(isAscii(sep.thousands)), m_oneByte(sep.thousands.size() == 1)
    {
        for (unsigned i = 0; i < 1000; ++i) {
            m_groups[i][0] = m_oneByte ? sep.thousands[0] : ',';
            m_groups[i][1] = static_cast<char>('0' + i / 100);
            m_groups[i][2] = static_cast<char>('0' + i / 10 % 10);
            m_groups[i][3] = static_cast<char>('0' + i % 10);
        }
    }

    // The text and its length in characters.
    std::size_t format(double size, ValueText& out) const
    {
        if (size >= 0 && size < 1e15) {
            auto whole = static_cast<std::uint64_t>(size);
            if (static_cast<double>(whole) == size) {
                if (m_oneByte) {
                    // Backwards from the end of the small buffer.
                    char* end = out.small + sizeof out.small;
                    char* p = end;
                    while (whole >= 1000) {
                        p -= 4;
                        std::memcpy(p, m_groups[whole % 1000], 4);
                        whole /= 1000;
                    }
                    auto lead = static_cast<unsigned>(whole);
                    int digits = lead >= 100 ? 3 : (lead >= 10 ? 2 : 1);
                    // A fixed four-byte copy; what lies before the digits is not part of the text.
                    std::memcpy(p - 4, m_groups[lead], 4);
                    p -= digits;
                    out.text = std::string_view(p, static_cast<std::size_t>(end - p));
                    return m_asciiSep ? out.text.size() : charCount(out.text);
                }
                if (m_sep.thousands.size() <= 4) {
                    char digits[24];
                    char* end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
                    auto count = static_cast<std::size_t>(end - digits);
                    std::size_t lead = count % 3 == 0 ? 3 : count % 3;
                    char* p = out.small;
                    std::memcpy(p, digits, lead);
                    p += lead;
                    std::size_t groups = 0;
                    for (std::size_t i = lead; i < count; i += 3, ++groups) {
                        p = put(p, m_sep.thousands);
                        std::memcpy(p, digits + i, 3);
                        p += 3;
                    }
                    out.text = std::string_view(out.small, static_cast<std::size_t>(p - out.small));
                    return count + groups * charCount(m_sep.thousands);
                }
            }
        }
        out.large.clear();
        appendSizeText(out.large, size, m_sep);
        out.text = out.large;
        return charCount(out.text);
    }

private:
    const LocaleSeparators& m_sep;
    bool m_asciiSep;
    bool m_oneByte;
    char m_groups[1000][4];
};

// dateText, with the calendar part of each day worked out once: listings
// hold many files of the same days. The cache is small (16 bytes a day) so
// that decades of distinct days stay in the processor's cache.
class DateTexts {
public:
    explicit DateTexts(const LocaleSeparators& sep)
        : m_sep(sep), m_ascii(isAscii(sep.date) && isAscii(sep.time)),
          m_singleByte(sep.date.size() == 1 && sep.time.size() == 1),
          m_fits(2 * sep.date.size() + sep.time.size() + 14 <= sizeof(ValueText::small)),
          m_slots(std::make_unique<Slot[]>(kSlots))
    {
    }

    std::size_t format(double value, ValueText& out)
    {
        // Outside the years 1-9999 (or not a number) the shared formatter
        // decides; inside, the same day and rounding rules as decoding.
        if (!m_fits || !std::isfinite(value) || value <= -693594.0 || value >= 2958466.0) {
            out.large.clear();
            appendDateText(out.large, value, m_sep);
            out.text = out.large;
            return charCount(out.text);
        }
        double whole = std::trunc(value);
        // Rounding halves up, as std::round does for these non-negative
        // values (adding 0.5 is exact from 0.5 on) without its library call.
        double fraction = std::fabs(value - whole) * 86400000.0;
        auto ms = fraction < 0.5 ? std::int64_t{0} : static_cast<std::int64_t>(fraction + 0.5);
        auto days = static_cast<std::int64_t>(whole);
        if (ms >= 86400000) {
            ms -= 86400000;
            days += value >= 0 ? 1 : -1;
        }
        Slot& slot = m_slots[static_cast<std::size_t>(days) & (kSlots - 1)];
        if (slot.days != days) {
            CalendarTime t = civilFromDays(days);
            char* d = slot.digits;
            d = putTwoDigits(d, static_cast<unsigned>(t.day));
            d = putTwoDigits(d, static_cast<unsigned>(t.month));
            d = putTwoDigits(d, static_cast<unsigned>(t.year / 100));
            putTwoDigits(d, static_cast<unsigned>(t.year % 100));
            slot.days = days;
        }
        auto minutes = static_cast<unsigned>(ms / 60000);
        char* p = out.small;
        if (m_singleByte) {
            const char ds = m_sep.date[0];
            const char ts = m_sep.time[0];
            p[0] = slot.digits[0];
            p[1] = slot.digits[1];
            p[2] = ds;
            p[3] = slot.digits[2];
            p[4] = slot.digits[3];
            p[5] = ds;
            std::memcpy(p + 6, slot.digits + 4, 4);
            p[10] = ' ';
            putTwoDigits(p + 11, minutes / 60);
            p[13] = ts;
            putTwoDigits(p + 14, minutes % 60);
            p += 16;
        } else {
            p = put(p, std::string_view(slot.digits, 2));
            p = put(p, m_sep.date);
            p = put(p, std::string_view(slot.digits + 2, 2));
            p = put(p, m_sep.date);
            p = put(p, std::string_view(slot.digits + 4, 4));
            *p++ = ' ';
            p = putTwoDigits(p, minutes / 60);
            p = put(p, m_sep.time);
            p = putTwoDigits(p, minutes % 60);
        }
        out.text = std::string_view(out.small, static_cast<std::size_t>(p - out.small));
        return m_ascii ? out.text.size() : charCount(out.text);
    }

private:
    static constexpr std::size_t kSlots = 16384; // some 44 years of distinct days
    struct Slot {
        std::int64_t days = INT64_MIN; // empty
        char digits[8];                // ddmmyyyy
    };
    const LocaleSeparators& m_sep;
    bool m_ascii;
    bool m_singleByte;
    bool m_fits;
    std::unique_ptr<Slot[]> m_slots;
};

// Lines are built in place in one large block handed to the sink when full.
class LineBuffer {
public:
    explicit LineBuffer(ListingSink& sink)
        : m_sink(sink), m_capacity(kFirstBufferBytes),
          m_data(std::make_unique_for_overwrite<char[]>(m_capacity))
    {
    }

    // Room for n more bytes; write them at the pointer, then commit().
    char* reserve(std::size_t n)
    {
        if (m_capacity - m_size < n) {
            flush();
            // Small listings stay in a small block; big ones soon write in
            // big pieces.
            std::size_t wanted = std::max(n, std::min(2 * m_capacity, kBufferBytes));
            if (wanted > m_capacity) {
                m_capacity = wanted;
                m_data = std::make_unique_for_overwrite<char[]>(m_capacity);
            }
        }
        return m_data.get() + m_size;
    }
    void commit(const char* end) { m_size = static_cast<std::size_t>(end - m_data.get()); }
    void flush()
    {
        if (m_size > 0) {
            m_sink.write(std::string_view(m_data.get(), m_size));
            m_size = 0;
        }
    }

private:
    ListingSink& m_sink;
    std::size_t m_capacity;
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
};

class ListingWriter {
public:
    ListingWriter(const ListingOptions& options, ListingSink& sink)
        : m_o(options), m_sink(sink), m_out(sink), m_sizes(options.separators),
          m_dates(options.separators), m_custom(options.layout == ListingOptions::Layout::Custom)
    {
        // Everything of a line but its indentation, its text and its values.
        auto positive = [](int v) { return static_cast<std::size_t>(v > 0 ? v : 0); };
        m_lineSlack = 3 + positive(options.pathWidth) + positive(options.sizeWidth) +
                      positive(options.dateWidth) + 2 * options.detailSeparator.size() +
                      kFolderWord.size() + options.lineEnd.size() + kSpaceRun;
    }

    void run(const Catalog& catalog, std::uint32_t start)
    {
        if (start >= catalog.folders().size())
            return;
        std::vector<std::uint32_t> absolute(catalog.folders().size());
        {
            std::vector<std::uint32_t> order = catalog.treeOrder();
            for (std::uint32_t i = 0; i < order.size(); ++i)
                absolute[order[i]] = i;
        }
        std::uint32_t root = start;
        while (catalog.folder(root).parent != kNoFolder)
            root = catalog.folder(root).parent;
        m_sep = folderSeparator(catalog.folder(root).name());

        // Depth-first, children in order. Each entry carries the length of
        // its parent's path, so the path is cut back and extended.
        struct Pending {
            std::uint32_t node;
            std::size_t parentPathSize;
        };
        std::vector<Pending> stack{{start, 0}};
        bool first = true;
        while (!stack.empty()) {
            Pending at = stack.back();
            stack.pop_back();
            const CatalogFolderNode& node = catalog.folder(at.node);
            // Levels are absolute, also below a start folder; nothing under a
            // folder past the limit can be within it either.
            if (m_o.levelLimit >= 0 && node.level > static_cast<unsigned>(m_o.levelLimit))
                continue;
            if (first) {
                m_path = catalog.folderPath(start);
                first = false;
            } else {
                m_path.resize(at.parentPathSize);
                appendPathComponent(m_path, node.name(), m_sep);
            }
            m_sink.folderStarted(absolute[at.node]);
            if (m_o.showFolders)
                folderLine(node.name(), node.level);
            if (m_o.showFiles)
                for (const CatalogFileRecord& rec : catalog.filesOf(at.node))
                    fileLine(node.level, rec.name(), rec.size, rec.modified);
            for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
                stack.push_back({*it, m_path.size()});
        }
        m_out.flush();
    }

    // For drivers that walk the records themselves: the path of the current
    // folder (lines with full paths read it) and its separator.
    std::string& path() { return m_path; }
    void setSeparator(char sep) { m_sep = sep; }
    void flush() { m_out.flush(); }

    void folderLine(std::string_view name, unsigned level)
    {
        std::string_view text = displayed(m_o.fullPaths ? std::string_view(m_path) : name);
        long long indent = m_custom ? indentOf(level) : 0;
        char* p = m_out.reserve(static_cast<std::size_t>(indent) + text.size() + m_lineSlack);
        if (m_custom) {
            p = putSpaces(p, indent);
            p = put(p, text);
            if (m_o.sizeDetail) {
                p = put(p, m_o.detailSeparator);
                p = put(p, kFolderWord);
            }
        } else {
            p = pathColumn(p, text);
            if (m_o.sizeDetail)
                p = column(p, kFolderWord, kFolderWord.size(), m_o.sizeWidth, m_o.sizeAlign);
        }
        p = put(p, m_o.lineEnd);
        m_out.commit(p);
    }

    void fileLine(unsigned folderLevel, std::string_view name, double size, double modified)
    {
        std::string_view text = name;
        if (m_o.fullPaths) {
            m_filePath = m_path;
            appendPathComponent(m_filePath, name, m_sep);
            text = m_filePath;
        }
        text = displayed(text);
        std::size_t sizeChars = 0, dateChars = 0;
        m_size.text = {};
        m_date.text = {};
        if (m_o.sizeDetail)
            sizeChars = m_sizes.format(size, m_size);
        if (m_o.dateDetail)
            dateChars = m_dates.format(modified, m_date);
        long long indent = m_custom ? indentOf(folderLevel + 1) : 0;
        char* p = m_out.reserve(static_cast<std::size_t>(indent) + text.size() +
                                m_size.text.size() + m_date.text.size() + m_lineSlack);
        if (m_custom) {
            p = putSpaces(p, indent);
            p = put(p, text);
            if (m_o.sizeDetail) {
                p = put(p, m_o.detailSeparator);
                p = put(p, m_size.text);
            }
            if (m_o.dateDetail) {
                p = put(p, m_o.detailSeparator);
                p = put(p, m_date.text);
            }
        } else {
            p = pathColumn(p, text);
            if (m_o.sizeDetail)
                p = column(p, m_size.text, sizeChars, m_o.sizeWidth, m_o.sizeAlign);
            if (m_o.dateDetail)
                p = column(p, m_date.text, dateChars, m_o.dateWidth, m_o.dateAlign);
        }
        p = put(p, m_o.lineEnd);
        m_out.commit(p);
    }

private:
    static constexpr std::string_view kFolderWord = "Folder";

    std::string_view displayed(std::string_view text)
    {
        if (!m_o.escapeControls || !hasControlCharacters(text))
            return text;
        m_escaped = controlEscaped(text);
        return m_escaped;
    }

    long long indentOf(unsigned level) const
    {
        return m_o.indent ? static_cast<long long>(level) * m_o.indentStep : 0;
    }

    // The path column: the text shortened to the width, then filler spaces.
    char* pathColumn(char* p, std::string_view text)
    {
        const long long width = m_o.pathWidth;
        std::size_t count = charCount(text);
        if (width >= 0 && count <= static_cast<unsigned long long>(width)) {
            p = put(p, text);
        } else {
            std::string shortened = shortenText(text, width);
            count = charCount(shortened);
            p = put(p, shortened);
        }
        return putSpaces(p, width - static_cast<long long>(count));
    }

    // A value in a column of the given width, filler before it when right-aligned.
    static char* column(char* p, std::string_view value, std::size_t chars, int width,
                        ListingOptions::Align align)
    {
        long long k = static_cast<long long>(width) - static_cast<long long>(chars);
        if (align == ListingOptions::Align::Right)
            p = putSpaces(p, k);
        p = put(p, value);
        if (align == ListingOptions::Align::Left)
            p = putSpaces(p, k);
        return p;
    }

    const ListingOptions& m_o;
    ListingSink& m_sink;
    LineBuffer m_out;
    SizeTexts m_sizes;
    DateTexts m_dates;
    ValueText m_size;
    ValueText m_date;
    const bool m_custom;
    std::size_t m_lineSlack = 0;
    char m_sep = '/';
    std::string m_path;
    std::string m_filePath;
    std::string m_escaped; // a name or path as displayed, when it needed escaping
};

// Keeps the path of the current folder as Catalog::folderPath writes it.
class PathTracker {
public:
    void enter(std::size_t depth, std::string_view name, std::string& path)
    {
        if (depth == 0) {
            path.assign(name);
            m_sep = folderSeparator(name);
        } else {
            path.resize(m_ends[depth - 1]);
            appendPathComponent(path, name, m_sep);
        }
        m_ends[depth] = path.size();
    }
    char separator() const { return m_sep; }

private:
    std::size_t m_ends[kMaxLevel + 1] = {};
    char m_sep = '/';
};

class StringSink : public ListingSink {
public:
    std::string text;
    void write(std::string_view t) override { text += t; }
};

} // namespace

void generateListing(const Catalog& catalog, std::uint32_t startFolder,
                     const ListingOptions& options, ListingSink& sink)
{
    ListingWriter(options, sink).run(catalog, startFolder);
}

FileListing listCatalogFile(const std::string& path, const std::string* startPath,
                            const ListingOptions& options, ListingSink& sink)
{
    FileListing result;
    const bool wantStart = startPath != nullptr;
    std::string_view trimmed;
    if (wantStart) {
        trimmed = *startPath;
        if (trimmed.size() >= 2 && (trimmed.back() == '/' || trimmed.back() == '\\'))
            trimmed.remove_suffix(1);
    }

    // A pipe cannot be read twice: the caller loads it. Not even opened
    // here, since a FIFO's writer would be cut off when it is closed again.
    struct stat st {};
    if (options.accepted == CatalogInput::RegularFileOrStream && ::stat(path.c_str(), &st) == 0 &&
        (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        result.status = FileListing::Status::NotInTreeOrder;
        return result;
    }
    OpenedCatalogFile file = openCatalogFile(path, options.accepted);
    if (file.error.failed()) {
        result.io = file.error;
        return result;
    }
    if (!file.regular) {
        result.status = FileListing::Status::NotInTreeOrder;
        return result;
    }
    // The second pass reads the very file the first one checked.
    FileDescriptor again(::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!again.valid()) {
        result.io = IoResult::failure(cannotOpenMessage(path));
        return result;
    }
    const std::uint64_t size = file.size;

    // First pass: are sibling folders in the order loading sorts them into,
    // and which folder is the start?
    std::uint32_t start = kNoFolder, startTrimmed = kNoFolder;
    bool anyFolder = false;
    {
        RecordReader in(std::move(file), kReadBlock);
        std::vector<std::string> previous(kMaxLevel + 1);
        std::vector<bool> hasPrevious(kMaxLevel + 2, false);
        PathTracker paths;
        std::string current;
        std::uint32_t ordinal = 0;
        CatalogRecord r;
        if (in.readHeader(nullptr)) {
            while (in.next(r)) {
                if (r.kind != 0)
                    continue;
                const std::size_t d = r.depth;
                if (hasPrevious[d] && collate(previous[d], r.name) > 0) {
                    result.status = FileListing::Status::NotInTreeOrder;
                    return result;
                }
                previous[d].assign(r.name);
                hasPrevious[d] = true;
                hasPrevious[d + 1] = false; // a new parent: its children start afresh
                if (wantStart) {
                    paths.enter(d, r.name, current);
                    if (start == kNoFolder && current == *startPath)
                        start = ordinal;
                    if (startTrimmed == kNoFolder && current == trimmed)
                        startTrimmed = ordinal;
                }
                ++ordinal;
                anyFolder = true;
            }
        }
        if (in.damaged())
            result.io = {IoResult::Status::Damaged, in.damageMessage(path)};
    }
    if (wantStart) {
        if (start == kNoFolder)
            start = startTrimmed;
        if (start == kNoFolder) {
            result.status = FileListing::Status::NoSuchFolder;
            return result;
        }
    } else {
        start = 0;
    }
    if (!anyFolder)
        return result;

    // Second pass: the lines, in file order, which is the tree's order.
    if (::lseek(again.get(), 0, SEEK_SET) != 0) {
        result.io = IoResult::failure(cannotOpenMessage(path));
        return result;
    }
    OpenedCatalogFile second;
    second.fd = std::move(again);
    second.regular = true;
    second.size = size;
    RecordReader in(std::move(second), kReadBlock);
    ListingWriter writer(options, sink);
    PathTracker paths;
    std::uint32_t ordinal = kNoFolder;
    std::size_t startDepth = 0;
    std::size_t depth = 0;
    bool inside = false, listed = false;
    CatalogRecord r;
    if (!in.readHeader(nullptr))
        return result;
    while (in.next(r)) {
        if (r.kind == 0) {
            ++ordinal;
            depth = r.depth;
            paths.enter(depth, r.name, writer.path());
            if (!inside) {
                if (ordinal != start)
                    continue;
                inside = true;
                startDepth = depth;
                writer.setSeparator(paths.separator());
            } else if (depth <= startDepth) {
                break; // the start folder's subtree has ended
            }
            listed =
                options.levelLimit < 0 || depth <= static_cast<std::size_t>(options.levelLimit);
            if (listed) {
                sink.folderStarted(ordinal);
                if (options.showFolders)
                    writer.folderLine(r.name, static_cast<unsigned>(depth));
            }
        } else if (r.kind == 1 && inside && listed && options.showFiles) {
            writer.fileLine(static_cast<unsigned>(depth), r.name, r.size(), r.modified());
        }
    }
    writer.flush();
    return result;
}

std::string listingText(const Catalog& catalog, std::uint32_t startFolder,
                        const ListingOptions& options)
{
    StringSink sink;
    generateListing(catalog, startFolder, options, sink);
    return std::move(sink.text);
}

} // namespace ocat
