#include "Listing.h"

#include "catalog/DateTime.h"

#include <array>
#include <cmath>

namespace ocat {

namespace {

constexpr std::size_t kFlushBytes = 256 * 1024;
constexpr std::string_view kFolderWord = "Folder";

void appendSpaces(std::string& out, long long k)
{
    if (k > 0)
        out.append(static_cast<std::size_t>(k), ' ');
}

std::size_t charCount(std::string_view s)
{
    // Most names are ASCII: count bytes until the first one that is not.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return i + characterCount(s.substr(i));
    return s.size();
}

void appendTwoDigits(std::string& out, unsigned v)
{
    char d[2] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
    out.append(d, 2);
}

// dateText, with the calendar part of each day worked out once: listings
// hold many files of the same few days.
class DateTexts {
public:
    explicit DateTexts(const LocaleSeparators& sep) : m_sep(sep) {}

    // Appends the date text and returns its length in characters.
    std::size_t append(std::string& out, double value)
    {
        std::size_t before = out.size();
        // Outside the years 1-9999 (or not a number) the shared formatter
        // decides; inside, the same day and rounding rules as decoding.
        if (!std::isfinite(value) || value <= -693594.0 || value >= 2958466.0) {
            appendDateText(out, value, m_sep);
            return charCount(std::string_view(out).substr(before));
        }
        double whole = std::trunc(value);
        auto ms = static_cast<std::int64_t>(std::round(std::fabs(value - whole) * 86400000.0));
        auto days = static_cast<std::int64_t>(whole);
        if (ms >= 86400000) {
            ms -= 86400000;
            days += value >= 0 ? 1 : -1;
        }
        Slot& slot = m_slots[static_cast<std::size_t>(days) & (m_slots.size() - 1)];
        if (!slot.valid || slot.days != days) {
            CalendarTime t = civilFromDays(days);
            slot.text.clear();
            appendTwoDigits(slot.text, static_cast<unsigned>(t.day));
            slot.text += m_sep.date;
            appendTwoDigits(slot.text, static_cast<unsigned>(t.month));
            slot.text += m_sep.date;
            appendTwoDigits(slot.text, static_cast<unsigned>(t.year / 100));
            appendTwoDigits(slot.text, static_cast<unsigned>(t.year % 100));
            slot.text += ' ';
            slot.days = days;
            slot.valid = true;
        }
        out += slot.text;
        appendTwoDigits(out, static_cast<unsigned>(ms / 3600000));
        out += m_sep.time;
        appendTwoDigits(out, static_cast<unsigned>(ms / 60000 % 60));
        if (m_asciiSeparators)
            return out.size() - before;
        return charCount(std::string_view(out).substr(before));
    }

private:
    struct Slot {
        std::int64_t days = 0;
        bool valid = false;
        std::string text;
    };
    const LocaleSeparators& m_sep;
    bool m_asciiSeparators = charCount(m_sep.date) == m_sep.date.size() &&
                             charCount(m_sep.time) == m_sep.time.size();
    std::array<Slot, 1024> m_slots;
};

class ListingWriter {
public:
    ListingWriter(const Catalog& catalog, const ListingOptions& options, ListingSink& sink)
        : m_catalog(catalog), m_options(options), m_sink(sink), m_dates(options.separators)
    {
        m_out.reserve(kFlushBytes + 4096);
        m_asciiThousands = charCount(options.separators.thousands) == options.separators.thousands.size();
    }

    void run(std::uint32_t start)
    {
        if (start >= m_catalog.folders().size())
            return;
        std::vector<std::uint32_t> absolute(m_catalog.folders().size());
        {
            std::vector<std::uint32_t> order = m_catalog.treeOrder();
            for (std::uint32_t i = 0; i < order.size(); ++i)
                absolute[order[i]] = i;
        }
        std::uint32_t root = start;
        while (m_catalog.folder(root).parent != kNoFolder)
            root = m_catalog.folder(root).parent;
        m_sep = folderSeparator(m_catalog.folder(root).name());

        struct Pending {
            std::uint32_t node;
            std::size_t parentPathSize;
        };
        std::vector<Pending> stack{{start, 0}};
        bool first = true;
        while (!stack.empty()) {
            Pending at = stack.back();
            stack.pop_back();
            const CatalogFolderNode& node = m_catalog.folder(at.node);
            // Levels are absolute, also below a start folder: nothing under a
            // folder past the limit can be within it either.
            if (m_options.levelLimit >= 0 && node.level > static_cast<unsigned>(m_options.levelLimit))
                continue;
            if (first) {
                m_path = m_catalog.folderPath(start);
                first = false;
            } else {
                m_path.resize(at.parentPathSize);
                appendPathComponent(m_path, node.name(), m_sep);
            }
            m_sink.folderStarted(absolute[at.node]);
            if (m_options.showFolders)
                folderLine(node);
            if (m_options.showFiles)
                for (const CatalogFileRecord& rec : m_catalog.filesOf(at.node))
                    fileLine(node, rec);
            for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
                stack.push_back({*it, m_path.size()});
            if (m_out.size() >= kFlushBytes)
                flush();
        }
        flush();
    }

private:
    void flush()
    {
        if (!m_out.empty()) {
            m_sink.write(m_out);
            m_out.clear();
        }
    }

    // The path column: the text, shortened to the width, then filler spaces.
    void pathColumn(std::string_view text)
    {
        const long long width = m_options.pathWidth;
        std::size_t count = charCount(text);
        if (width >= 0 && count <= static_cast<unsigned long long>(width)) {
            m_out += text;
        } else {
            std::string shortened = shortenText(text, width);
            count = charCount(shortened);
            m_out += shortened;
        }
        appendSpaces(m_out, width - static_cast<long long>(count));
    }

    // A value in a column of the given width: filler before it when right-aligned.
    void column(std::size_t valueStart, std::size_t valueChars, int width, ListingOptions::Align align)
    {
        long long k = static_cast<long long>(width) - static_cast<long long>(valueChars);
        if (k <= 0)
            return;
        if (align == ListingOptions::Align::Left)
            m_out.append(static_cast<std::size_t>(k), ' ');
        else
            m_out.insert(valueStart, static_cast<std::size_t>(k), ' ');
    }

    void folderLine(const CatalogFolderNode& node)
    {
        std::string_view text = m_options.fullPaths ? std::string_view(m_path) : node.name();
        if (m_options.layout == ListingOptions::Layout::Custom) {
            if (m_options.indent)
                appendSpaces(m_out, static_cast<long long>(node.level) * m_options.indentStep);
            m_out += text;
            if (m_options.sizeDetail) {
                m_out += m_options.detailSeparator;
                m_out += kFolderWord;
            }
        } else {
            pathColumn(text);
            if (m_options.sizeDetail) {
                std::size_t at = m_out.size();
                m_out += kFolderWord;
                column(at, kFolderWord.size(), m_options.sizeWidth, m_options.sizeAlign);
            }
        }
        m_out += m_options.lineEnd;
    }

    void fileLine(const CatalogFolderNode& node, const CatalogFileRecord& rec)
    {
        std::string_view text = rec.name();
        if (m_options.fullPaths) {
            m_filePath = m_path;
            appendPathComponent(m_filePath, rec.name(), m_sep);
            text = m_filePath;
        }
        const bool custom = m_options.layout == ListingOptions::Layout::Custom;
        if (custom) {
            if (m_options.indent)
                appendSpaces(m_out, (static_cast<long long>(node.level) + 1) * m_options.indentStep);
            m_out += text;
        } else {
            pathColumn(text);
        }
        if (m_options.sizeDetail) {
            if (custom)
                m_out += m_options.detailSeparator;
            std::size_t at = m_out.size();
            appendSizeText(m_out, rec.size, m_options.separators);
            if (!custom) {
                std::string_view s = std::string_view(m_out).substr(at);
                column(at, m_asciiThousands ? s.size() : charCount(s), m_options.sizeWidth, m_options.sizeAlign);
            }
        }
        if (m_options.dateDetail) {
            if (custom)
                m_out += m_options.detailSeparator;
            std::size_t at = m_out.size();
            std::size_t chars = m_dates.append(m_out, rec.modified);
            if (!custom)
                column(at, chars, m_options.dateWidth, m_options.dateAlign);
        }
        m_out += m_options.lineEnd;
    }

    const Catalog& m_catalog;
    const ListingOptions& m_options;
    ListingSink& m_sink;
    DateTexts m_dates;
    bool m_asciiThousands = true;
    char m_sep = '/';
    std::string m_path;
    std::string m_filePath;
    std::string m_out;
};

class StringSink : public ListingSink {
public:
    std::string text;
    void write(std::string_view t) override { text += t; }
};

} // namespace

void generateListing(const Catalog& catalog, std::uint32_t startFolder, const ListingOptions& options,
                     ListingSink& sink)
{
    ListingWriter(catalog, options, sink).run(startFolder);
}

std::string listingText(const Catalog& catalog, std::uint32_t startFolder, const ListingOptions& options)
{
    StringSink sink;
    generateListing(catalog, startFolder, options, sink);
    return std::move(sink.text);
}

} // namespace ocat
