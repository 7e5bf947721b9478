/*
 * Implements the "search" subcommand. run validates TEXT, the catalogue files or a --session, and
 * the options. It then either loads one catalogue and calls searchFolderTree from the --from
 * folder, or hands every catalogue to searchAllCatalogs, which may answer from name indexes. Each
 * hit reaches RowPrinter through the sink lambda and becomes one tab-separated row in a shared
 * OutputBuffer. After the rows are flushed, indexes are built for catalogues that had none, and
 * every reported problem sets the exit status to kExitError.
 */
#include "CliSupport.h"
#include "Command.h"

#include "catalog/CatalogFile.h"
#include "catalog/TextCopy.h"
#include "catalog/TextFormat.h"
#include "search/SearchEngine.h"
#include "search/index/IndexCache.h"

#include <cstring>
#include <ostream>

namespace ocat::cli {

namespace {
// Upper bound for --threads, matching the "1 to 64" of the usage and error text.
constexpr int kMostThreads = 64;

constexpr std::string_view kUsage =
    "usage: ocat search TEXT FILE.cdc... [--case-sensitive] [--folders-only] [--threads N]\n"
    "                   [--no-index]\n"
    "       ocat search TEXT FILE.cdc --from PATH [--no-subfolders] [--case-sensitive] "
    "[--folders-only]\n\n"
    "Finds every file and folder whose name contains TEXT (no wildcards; case-blind\n"
    "unless --case-sensitive) and prints one tab-separated row per hit, in the\n"
    "order found: Name, Folder, Catalog, Size, Modified. Folder rows show \"Folder\"\n"
    "as their size.\n\n"
    "Without --from, every catalogue file is read record by record, in the order\n"
    "given; the Folder column ends with a separator. With --from, the one catalogue\n"
    "is loaded and searched from the folder PATH (written as the catalogue shows\n"
    "its paths: D:\\docs, /media/cd/docs) downward, or in that folder alone with\n"
    "--no-subfolders.\n\n"
    "Without --from, a catalogue with a fresh name index is answered from it (the\n"
    "same rows, in the same order); the others are read in full, and their\n"
    "indexes are built after the rows are printed. Indexes are kept in\n"
    "$XDG_CACHE_HOME/orvane-catalog/index (~/.cache/orvane-catalog/index when\n"
    "XDG_CACHE_HOME is not set); 'ocat index' builds them ahead.\n\n"
    "  --case-sensitive   compare with case\n"
    "  --folders-only     test folder names only\n"
    "  --from PATH        search the catalogue from this folder\n"
    "  --no-subfolders    with --from: do not descend into sub-folders\n"
    "  --no-index         read every catalogue in full; use and build no index\n"
    "  --session FILE.ocs search the catalogues of this session, in the order the\n"
    "                     program lists them (in place of FILE.cdc...)\n"
    "  --threads N        without --from: search N catalogues at a time (1 to 64;\n"
    "                     default: one per processor, at most 8; 1: one after\n"
    "                     another); the rows come in the same order either way\n"
    "  --                 end of options (for a TEXT or file that starts with '-')\n\n"
    "Control characters in the Name, Folder and Catalog columns are escaped, so\n"
    "every row is one line of five fields: tab, newline and CR as \\t \\n \\r,\n"
    "any other as \\xHH. Backslashes stay as they are (paths of catalogues made\n"
    "on Windows use them), so the columns are for reading, not for decoding.\n\n"
    "A catalogue that cannot be read, or is damaged, is named on stderr; the\n"
    "others are still searched, and the exit status is 1.\n";

// Built once and shared by every usage error in run.
const Command& self()
{
    static const Command cmd = searchCommand();
    return cmd;
}

// A field of a row: a tab or newline in a name must not split the row.
void appendField(OutputBuffer& out, std::string_view text)
{
    if (hasControlCharacters(text))
        out.append(controlEscaped(text));
    else
        out.append(text);
}

// Prints rows as lines. The Catalog column is checked for control
// characters once per catalogue, the Folder column once per folder where the
// search says so: a search can print millions of rows from a few folders.
class RowPrinter {
public:
    explicit RowPrinter(OutputBuffer& out) : m_out(out) {}
    void print(const SearchRow& row);

private:
    OutputBuffer& m_out;
    // SIZE_MAX matches no real catalogue index, so the first row always computes
    // m_catalogHasControls.
    std::size_t m_catalogIndex = SIZE_MAX;
    // The last catalogue name seen, kept as a view; it is compared by address and length, not by
    // its text.
    std::string_view m_catalog;
    bool m_catalogHasControls = false;
};

void RowPrinter::print(const SearchRow& row)
{
    // The catalogue check is redone only when the index or the view itself changes. Comparing the
    // pointer and size avoids reading the text on every row; an equal name at another address just
    // costs one extra check.
    if (row.catalogIndex != m_catalogIndex || row.catalog.data() != m_catalog.data() ||
        row.catalog.size() != m_catalog.size()) {
        m_catalogIndex = row.catalogIndex;
        m_catalog = row.catalog;
        m_catalogHasControls = hasControlCharacters(row.catalog);
    }
    // When the search supplies the folder's flag, the folder text is not scanned again for each
    // row.
    const bool folderHasControls =
        row.folderHasControls ? *row.folderHasControls : hasControlCharacters(row.folder);
    OutputBuffer& out = m_out;
    // Nearly every row needs no escaping: it goes into the buffer in one
    // piece.
    if (!hasControlCharacters(row.name) && !folderHasControls && !m_catalogHasControls) {
        // Room for the five fields plus four tabs and a newline. With name "a.txt" (5), folder
        // "D:\docs\" (8), catalog "cd.cdc" (6), size "12" (2) and a 16-character date that is 37 +
        // 5 = 42 bytes. Each putShortText returns the position just past what it copied.
        char* p = out.extend(row.name.size() + row.folder.size() + row.catalog.size() +
                             row.sizeText.size() + row.modifiedText.size() + 5);
        p = putShortText(p, row.name);
        *p++ = '\t';
        p = putShortText(p, row.folder);
        *p++ = '\t';
        p = putShortText(p, row.catalog);
        *p++ = '\t';
        p = putShortText(p, row.sizeText);
        *p++ = '\t';
        p = putShortText(p, row.modifiedText);
        *p = '\n';
        out.finishWrite();
        return;
    }
    // The slow path: sizeText and modifiedText are appended without escaping, as only the first
    // three columns are checked.
    appendField(out, row.name);
    out.append('\t');
    appendField(out, row.folder);
    out.append('\t');
    appendField(out, row.catalog);
    out.append('\t');
    out.append(row.sizeText);
    out.append('\t');
    out.append(row.modifiedText);
    out.append('\n');
}

int run(const ParsedArguments& args, Context& ctx)
{
    SearchOptions options;
    options.separators = LocaleSeparators::fromSystem();
    options.accepted = CatalogInput::RegularFileOrStream;
    options.caseSensitive = args.has("--case-sensitive");
    options.foldersOnly = args.has("--folders-only");
    const bool noSubfolders = args.has("--no-subfolders");
    const std::string* from = args.value("--from");
    const std::string* session = args.value("--session");
    const std::vector<std::string>& positional = args.operands;
    // With --session the only operand is TEXT; without it TEXT needs at least one catalogue file
    // after it.
    if (session && positional.size() != 1)
        return usageError(ctx, self(), "--session takes the place of the catalogue files");
    if (!session && positional.size() < 2)
        return usageError(ctx, self(),
                          "expects the text to search for and at least one catalogue file");
    options.text = positional[0];
    // Checked after the operand count, so positional[0] exists here.
    if (options.text.empty())
        return usageError(ctx, self(), "You must search for something!");
    if (noSubfolders && !from)
        return usageError(ctx, self(), "--no-subfolders goes with --from");
    // With --session the catalogue count is known only after reading the session, so that case is
    // checked further down.
    if (from && !session && positional.size() != 2)
        return usageError(ctx, self(), "--from searches exactly one catalogue");
    options.includeSubFolders = !noSubfolders;
    if (const std::string* text = args.value("--threads")) {
        auto n = parseInt(*text, 1, kMostThreads);
        if (!n)
            return usageError(ctx, self(), "--threads expects a number from 1 to 64");
        options.threads = static_cast<unsigned>(*n);
    }

    // The operands after TEXT; with --session this is empty and readSessionCatalogues fills it.
    std::vector<std::string> files(positional.begin() + 1, positional.end());
    if (session) {
        if (!readSessionCatalogues(*session, files, ctx))
            return kExitError;
        if (from && files.size() != 1) {
            ctx.err << "ocat: --from searches exactly one catalogue; the session opens "
                    << files.size() << "\n";
            return kExitError;
        }
    }

    OutputBuffer out(ctx.out);
    RowPrinter printer(out);
    // Captures printer by reference; printer and out both outlive every call of sink, since they
    // live until run returns.
    auto sink = [&printer](const SearchRow& row) { printer.print(row); };

    // --from loads the one catalogue in full, so no name index is used or built on this path.
    if (from) {
        const std::string& path = files[0];
        Catalog catalog;
        IoResult r = loadCatalog(path, catalog, nullptr, CatalogInput::RegularFileOrStream);
        if (r.failed()) {
            ctx.err << "ocat: " << r.message << "\n";
            return kExitError;
        }
        if (r.status == IoResult::Status::Damaged)
            ctx.err << "ocat: warning: " << r.message << "\n";
        std::optional<std::uint32_t> start = findFolder(catalog, *from);
        if (!start) {
            ctx.err << "ocat: No folder " << *from << " in " << path << "\n";
            return kExitError;
        }
        searchFolderTree(catalog, *start, options, fileNameOf(path), sink);
        return r.ok() ? kExitOk : kExitError;
    }

    std::vector<CatalogSource> sources;
    for (const std::string& file : files)
        sources.push_back({file, fileNameOf(file)});
    // --no-index leaves nameIndexFolder at its default value.
    if (!args.has("--no-index"))
        options.nameIndexFolder = nameIndexFolder();
    SearchOutcome outcome = searchAllCatalogs(sources, options, sink);
    // The rows are flushed before any index is built, so the output is complete before the slower
    // work begins.
    out.flush();
    // After the rows are out: the next search finds these indexed. A cache
    // that cannot be written only costs speed, so it is no error here.
    std::vector<std::string> unindexed;
    // outcome.unindexed holds positions in sources, which are mapped back to paths here.
    for (std::size_t i : outcome.unindexed)
        unindexed.push_back(sources[i].path);
    if (!unindexed.empty()) {
        buildNameIndexes(unindexed, options.nameIndexFolder, options.threads);
        // Pruning runs only after new indexes were built.
        pruneNameIndexesWhenDue(options.nameIndexFolder);
    }
    int status = kExitOk;
    // A catalogue that failed and one that was only damaged both set kExitError; only the message
    // prefix differs.
    for (const CatalogProblem& p : outcome.problems) {
        if (p.result.failed()) {
            ctx.err << "ocat: " << p.result.message << "\n";
            status = kExitError;
        } else {
            ctx.err << "ocat: warning: " << p.result.message << "\n";
            status = kExitError;
        }
    }
    return status;
}
} // namespace

Command searchCommand()
{
    std::vector<KnownOption> options = {{"--case-sensitive"}, {"--folders-only"},
                                       {"--no-subfolders"},  {"--from", true},
                                       {"--session", true},  {"--threads", true},
                                       {"--no-index"}};
    return {"search", "find file and folder names in catalogues", kUsage, std::move(options), run};
}

} // namespace ocat::cli
