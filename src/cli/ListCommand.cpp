/*
 * Implements the "list" subcommand. run turns the options into a ListingOptions and picks a sink:
 * standard output, or an AtomicFile that is committed at the end. It first tries listCatalogFile,
 * which streams the listing straight from the file on disk. When that reports the file is not in
 * tree order, the catalogue is loaded and generateListing runs from the start folder instead. The
 * damage warning, the missing-folder error and the commit all come after the listing is written,
 * and a missing folder returns before commit.
 */
#include "CliSupport.h"
#include "Command.h"
#include "StandardOutput.h"

#include "catalog/AtomicFile.h"
#include "catalog/Processors.h"
#include "catalog/CatalogFile.h"
#include "export/Listing.h"

#include <algorithm>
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
    "                         instead of standard output; it keeps the names' bytes\n\n"
    "On a terminal, control characters in names are shown escaped: tab, newline\n"
    "and CR as \\t \\n \\r, any other as \\xHH (backslashes stay as they are).\n"
    "A damaged catalogue is listed as far as it could be read, with a warning,\n"
    "and the exit status is 1.\n";

// Built once and shared by every usage error in run.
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
    // Nothing else writes to the stream while the listing runs.
    bool callableFromAnyThread() const override { return true; }
    // Standard output redirected to a file can be cut back; a pipe or a
    // terminal cannot.
    bool canTakeBackFromHere() override
    {
        // Marks the current end of a regular file as the point to cut back to. regularFileEnd
        // gives -1 for a pipe, a terminal, append mode or a position short of the end, and then
        // nothing can be taken back.
        auto* file = dynamic_cast<FdStreamBuf*>(m_out.rdbuf());
        m_start = file ? file->regularFileEnd() : -1;
        return m_start >= 0;
    }
    void takeBack() override
    {
        // Truncates only when canTakeBackFromHere found a start, dropping what was written to the
        // stream since then.
        if (auto* file = dynamic_cast<FdStreamBuf*>(m_out.rdbuf()); file && m_start >= 0)
            file->truncateTo(m_start);
    }

private:
    std::ostream& m_out;
    // Stays -1 until canTakeBackFromHere succeeds, which keeps takeBack a no-op.
    long long m_start = -1;
};

// Writes into the AtomicFile that run opened; run alone decides whether to commit it.
class FileSink : public ListingSink {
public:
    explicit FileSink(AtomicFile& file) : m_file(file) {}
    void write(std::string_view text) override { m_file.write(text); }
    bool callableFromAnyThread() const override { return true; }

private:
    AtomicFile& m_file;
};

// Only the exact lower-case words match; anything else gives nullopt, which run reports as a usage
// error.
std::optional<ListingOptions::Align> parseAlign(std::string_view v)
{
    if (v == "right")
        return ListingOptions::Align::Right;
    if (v == "left")
        return ListingOptions::Align::Left;
    return std::nullopt;
}

int run(const ParsedArguments& args, Context& ctx)
{
    // Fields not set below keep the ListingOptions defaults, which the usage text calls the export
    // window's.
    ListingOptions o;
    o.lineEnd = "\n";
    o.separators = LocaleSeparators::fromSystem();
    o.accepted = CatalogInput::RegularFileOrStream;
    // Beyond a few threads the listing waits on its writes.
    o.threads = std::min(usableProcessors(), 4u);
    o.showFolders = !args.has("--no-folders");
    o.showFiles = !args.has("--no-files");
    o.fullPaths = args.has("--full-paths");
    o.sizeDetail = !args.has("--no-size");
    o.dateDetail = !args.has("--no-date");
    o.indent = args.has("--indent");
    if (args.has("--crlf"))
        o.lineEnd = "\r\n";
    const std::string* from = args.value("--from");
    const std::string* outFile = args.value("-o");

    // "all" or "All" gives -1, no limit. A number from 0 to 2^30 is the deepest level, with the
    // root at 0: --level 1 lists the root and its children.
    if (const std::string* v = args.value("--level")) {
        if (*v == "all" || *v == "All") {
            o.levelLimit = -1;
        } else if (auto n = parseInt(*v, 0, 1 << 30)) {
            o.levelLimit = *n;
        } else {
            return usageError(ctx, self(), "--level takes a number from 0 or 'all'");
        }
    }
    if (const std::string* v = args.value("--layout")) {
        if (*v == "columns")
            o.layout = ListingOptions::Layout::Columns;
        else if (*v == "custom")
            o.layout = ListingOptions::Layout::Custom;
        else
            return usageError(ctx, self(), "--layout takes columns or custom");
    }
    // target is a reference into o, so the loop below writes the parsed width straight into the
    // option field.
    struct Width {
        std::string_view option;
        int min;
        int& target;
    };
    // The minimums differ per column: path 0, size 10, date 16, each up to 100. So --size-width 5
    // and --date-width 12 are usage errors.
    for (const Width& w :
         {Width{"--path-width", 0, o.pathWidth}, Width{"--size-width", 10, o.sizeWidth},
          Width{"--date-width", 16, o.dateWidth}}) {
        if (const std::string* v = args.value(w.option)) {
            auto n = parseInt(*v, w.min, 100);
            if (!n)
                return usageError(ctx, self(),
                                  std::string(w.option) + " takes a number from " +
                                      std::to_string(w.min) + " to 100");
            w.target = *n;
        }
    }
    for (std::string_view option : {"--size-align", "--date-align"}) {
        if (const std::string* v = args.value(option)) {
            auto align = parseAlign(*v);
            if (!align)
                return usageError(ctx, self(), std::string(option) + " takes right or left");
            (option == "--size-align" ? o.sizeAlign : o.dateAlign) = *align;
        }
    }
    if (const std::string* v = args.value("--indent-step")) {
        // The text is compared first, so std::stoi only ever sees 4, 8 or 12 and cannot throw.
        if (*v != "4" && *v != "8" && *v != "12")
            return usageError(ctx, self(), "--indent-step takes 4, 8 or 12");
        o.indentStep = std::stoi(*v);
    }
    if (const std::string* v = args.value("--separator")) {
        // A number gives that many spaces, e.g. "8" gives eight spaces; "commas" gives a single
        // comma.
        if (*v == "4" || *v == "8" || *v == "12")
            o.detailSeparator.assign(static_cast<std::size_t>(std::stoi(*v)), ' ');
        else if (*v == "commas")
            o.detailSeparator = ",";
        else
            return usageError(ctx, self(), "--separator takes 4, 8, 12 or commas");
    }
    // Checked after the options, so a bad option value is reported before a wrong operand count.
    if (args.operands.size() != 1)
        return usageError(ctx, self(), "expects exactly one catalogue file");
    // What a terminal shows must not be steered by the names; a file keeps their bytes.
    o.escapeControls = !outFile && ctx.outIsTerminal;

    const std::string& path = args.operands[0];
    std::unique_ptr<AtomicFile> file;
    std::unique_ptr<ListingSink> sink;
    // The -o target is opened before the catalogue is read, so a target that cannot be opened
    // fails without any reading.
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
    FileListing listing = listCatalogFile(path, from, o, *sink);
    IoResult io = listing.io;
    if (io.failed()) {
        ctx.err << "ocat: " << io.message << "\n";
        return kExitError;
    }
    // Streaming gave up because the records are not in tree order. The whole file is loaded, and
    // io now holds the load's result, so any damage warning below is the load's.
    if (listing.status == FileListing::Status::NotInTreeOrder) {
        Catalog catalog;
        io = loadCatalog(path, catalog, nullptr, CatalogInput::RegularFileOrStream);
        if (io.failed()) {
            ctx.err << "ocat: " << io.message << "\n";
            return kExitError;
        }
        std::optional<std::uint32_t> start;
        // An empty catalogue has no root, so start stays empty and nothing is listed. Without
        // --from the first root is the start.
        if (!catalog.empty())
            start = from ? findFolder(catalog, *from) : catalog.roots().front();
        // NoSuchFolder is set here as well, so the single check below reports a missing folder
        // from either path.
        if (from && !start)
            listing.status = FileListing::Status::NoSuchFolder;
        else if (start)
            generateListing(catalog, *start, o, *sink);
    }
    // Printed before the missing-folder check, so a damaged catalogue lacking the folder shows
    // both messages.
    if (io.status == IoResult::Status::Damaged)
        ctx.err << "ocat: warning: " << io.message << "\n";
    if (listing.status == FileListing::Status::NoSuchFolder) {
        ctx.err << "ocat: No folder " << *from << " in " << path << "\n";
        return kExitError;
    }
    // Reached only when the folder was found; a listing that ended in NoSuchFolder returned above
    // without commit.
    if (file && !file->commit()) {
        ctx.err << "ocat: " << file->error() << "\n";
        return kExitError;
    }
    // A damaged catalogue is still listed and committed, but the exit status is kExitError.
    return io.ok() ? kExitOk : kExitError;
}
} // namespace

Command listCommand()
{
    // Entries marked true are the options run reads with args.value; "-o" also carries "--output".
    std::vector<KnownOption> options = {
        {"--level", true},
        {"--no-folders"},
        {"--no-files"},
        {"--full-paths"},
        {"--from", true},
        {"--layout", true},
        {"--no-size"},
        {"--no-date"},
        {"--path-width", true},
        {"--size-width", true},
        {"--date-width", true},
        {"--size-align", true},
        {"--date-align", true},
        {"--indent"},
        {"--indent-step", true},
        {"--separator", true},
        {"--crlf"},
        {"-o", true, "--output"},
    };
    return {"list", "write the text listing of a catalogue", kUsage, std::move(options), run};
}

} // namespace ocat::cli
