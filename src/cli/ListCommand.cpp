#include "CliSupport.h"
#include "Command.h"

#include "catalog/AtomicFile.h"
#include "catalog/CatalogFile.h"
#include "export/Listing.h"

#include <memory>
#include <ostream>

namespace ocat::cli {

namespace {
constexpr std::string_view kUsage =
    "usage: ocat list FILE.cdc [options]\n\n"
    "Writes the text listing of the catalogue: one line per folder and per file,\n"
    "in tree order, in fixed-width columns or in a custom layout. The defaults\n"
    "are those of the export window.\n\n"
    "  --level N|all          deepest level listed, the root being 0 (default all)\n"
    "  --no-folders           leave out folder lines\n"
    "  --no-files             leave out file lines\n"
    "  --full-paths           full path names instead of names\n"
    "  --from PATH            start at this folder (written as the catalogue shows\n"
    "                         its paths: D:\\docs, /media/cd/docs); levels stay absolute\n"
    "  --layout columns|custom  (default columns)\n"
    "  --no-size              no size detail\n"
    "  --no-date              no date detail\n"
    "columns layout:\n"
    "  --path-width N         0-100 characters (default 30)\n"
    "  --size-width N         10-100 (default 10)\n"
    "  --date-width N         16-100 (default 18)\n"
    "  --size-align right|left  (default right)\n"
    "  --date-align right|left  (default right)\n"
    "custom layout:\n"
    "  --indent               indent folders by level, files one step deeper\n"
    "  --indent-step 4|8|12   spaces per level (default 4)\n"
    "  --separator 4|8|12|commas  between the details (default 4 spaces)\n"
    "output:\n"
    "  --crlf                 end lines with CR LF (default LF)\n"
    "  -o FILE                write the listing to FILE (replaced atomically)\n"
    "                         instead of standard output\n";

const Command& self()
{
    static const Command cmd = listCommand();
    return cmd;
}

// The listing comes in large blocks: straight to the stream, no second buffer.
class StreamSink : public ListingSink {
public:
    explicit StreamSink(std::ostream& out) : m_out(out) {}
    void write(std::string_view text) override
    {
        m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

private:
    std::ostream& m_out;
};

class FileSink : public ListingSink {
public:
    explicit FileSink(AtomicFile& file) : m_file(file) {}
    void write(std::string_view text) override { m_file.write(text); }

private:
    AtomicFile& m_file;
};

std::optional<ListingOptions::Align> parseAlign(std::string_view v)
{
    if (v == "right")
        return ListingOptions::Align::Right;
    if (v == "left")
        return ListingOptions::Align::Left;
    return std::nullopt;
}

int run(const std::vector<std::string>& args, Context& ctx)
{
    ListingOptions o;
    o.lineEnd = "\n";
    o.separators = LocaleSeparators::fromSystem();
    o.accepted = CatalogInput::RegularFileOrStream;
    std::vector<std::string> positional;
    std::optional<std::string> from;
    std::optional<std::string> outFile;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--no-folders") {
            o.showFolders = false;
        } else if (a == "--no-files") {
            o.showFiles = false;
        } else if (a == "--full-paths") {
            o.fullPaths = true;
        } else if (a == "--no-size") {
            o.sizeDetail = false;
        } else if (a == "--no-date") {
            o.dateDetail = false;
        } else if (a == "--indent") {
            o.indent = true;
        } else if (a == "--crlf") {
            o.lineEnd = "\r\n";
        } else if (!value(v)) {
            if (a == "--level" || a == "--from" || a == "--layout" || a == "--path-width" ||
                a == "--size-width" || a == "--date-width" || a == "--size-align" ||
                a == "--date-align" || a == "--indent-step" || a == "--separator" || a == "-o")
                return usageError(ctx, self(), a + " needs a value");
            return usageError(ctx, self(), "unknown option " + a);
        } else if (a == "--level") {
            if (v == "all" || v == "All") {
                o.levelLimit = -1;
            } else if (auto n = parseInt(v, 0, 1 << 30)) {
                o.levelLimit = *n;
            } else {
                return usageError(ctx, self(), "--level takes a number from 0 or 'all'");
            }
        } else if (a == "--from") {
            from = v;
        } else if (a == "--layout") {
            if (v == "columns")
                o.layout = ListingOptions::Layout::Columns;
            else if (v == "custom")
                o.layout = ListingOptions::Layout::Custom;
            else
                return usageError(ctx, self(), "--layout takes columns or custom");
        } else if (a == "--path-width" || a == "--size-width" || a == "--date-width") {
            int min = a == "--path-width" ? 0 : (a == "--size-width" ? 10 : 16);
            auto n = parseInt(v, min, 100);
            if (!n)
                return usageError(ctx, self(),
                                  a + " takes a number from " + std::to_string(min) + " to 100");
            (a == "--path-width" ? o.pathWidth
                                 : (a == "--size-width" ? o.sizeWidth : o.dateWidth)) = *n;
        } else if (a == "--size-align" || a == "--date-align") {
            auto align = parseAlign(v);
            if (!align)
                return usageError(ctx, self(), a + " takes right or left");
            (a == "--size-align" ? o.sizeAlign : o.dateAlign) = *align;
        } else if (a == "--indent-step") {
            if (v != "4" && v != "8" && v != "12")
                return usageError(ctx, self(), "--indent-step takes 4, 8 or 12");
            o.indentStep = std::stoi(v);
        } else if (a == "--separator") {
            if (v == "4" || v == "8" || v == "12")
                o.detailSeparator.assign(static_cast<std::size_t>(std::stoi(v)), ' ');
            else if (v == "commas")
                o.detailSeparator = ",";
            else
                return usageError(ctx, self(), "--separator takes 4, 8, 12 or commas");
        } else if (a == "-o") {
            outFile = v;
        } else {
            return usageError(ctx, self(), "unknown option " + a);
        }
    }
    if (positional.size() != 1)
        return usageError(ctx, self(), "expects exactly one catalogue file");

    const std::string& path = positional[0];
    std::unique_ptr<AtomicFile> file;
    std::unique_ptr<ListingSink> sink;
    if (outFile) {
        file = std::make_unique<AtomicFile>(*outFile);
        if (!file->open()) {
            ctx.err << "ocat: " << file->error() << "\n";
            return kExitError;
        }
        sink = std::make_unique<FileSink>(*file);
    } else {
        sink = std::make_unique<StreamSink>(ctx.out);
    }

    // Files in tree order (all that this program writes) are listed straight
    // from disk; any other is loaded, which sorts it, and listed from the tree.
    FileListing listing = listCatalogFile(path, from ? &*from : nullptr, o, *sink);
    IoResult io = listing.io;
    if (io.failed()) {
        ctx.err << "ocat: " << io.message << "\n";
        return kExitError;
    }
    if (listing.status == FileListing::Status::NotInTreeOrder) {
        Catalog catalog;
        io = loadCatalog(path, catalog, nullptr, CatalogInput::RegularFileOrStream);
        if (io.failed()) {
            ctx.err << "ocat: " << io.message << "\n";
            return kExitError;
        }
        std::optional<std::uint32_t> start;
        if (!catalog.empty())
            start = from ? findFolder(catalog, *from) : catalog.roots().front();
        if (from && !start)
            listing.status = FileListing::Status::NoSuchFolder;
        else if (start)
            generateListing(catalog, *start, o, *sink);
    }
    if (io.status == IoResult::Status::Damaged)
        ctx.err << "ocat: warning: " << io.message << "\n";
    if (listing.status == FileListing::Status::NoSuchFolder) {
        ctx.err << "ocat: No folder " << *from << " in " << path << "\n";
        return kExitError;
    }
    if (file && !file->commit()) {
        ctx.err << "ocat: " << file->error() << "\n";
        return kExitError;
    }
    ctx.out.flush();
    return kExitOk;
}
} // namespace

Command listCommand() { return {"list", "write the text listing of a catalogue", kUsage, run}; }

} // namespace ocat::cli
