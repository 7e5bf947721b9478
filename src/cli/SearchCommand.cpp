#include "CliSupport.h"
#include "Command.h"

#include "catalog/CatalogFile.h"
#include "search/SearchEngine.h"

#include <ostream>

namespace ocat::cli {

namespace {
constexpr std::string_view kUsage =
    "usage: ocat search TEXT FILE.cdc... [--case-sensitive] [--folders-only]\n"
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
    "  --case-sensitive   compare with case\n"
    "  --folders-only     test folder names only\n"
    "  --from PATH        search the catalogue from this folder\n"
    "  --no-subfolders    with --from: do not descend into sub-folders\n"
    "  --                 end of options (for a TEXT that starts with '-')\n\n"
    "A catalogue that cannot be read is named on stderr, the others are still\n"
    "searched, and the exit status is 1.\n";

const Command& self()
{
    static const Command cmd = searchCommand();
    return cmd;
}

void printRow(OutputBuffer& out, const SearchRow& row)
{
    out.append(row.name);
    out.append('\t');
    out.append(row.folder);
    out.append('\t');
    out.append(row.catalog);
    out.append('\t');
    out.append(row.sizeText);
    out.append('\t');
    out.append(row.modifiedText);
    out.append('\n');
}

int run(const std::vector<std::string>& args, Context& ctx)
{
    SearchOptions options;
    options.separators = LocaleSeparators::fromSystem();
    options.accepted = CatalogInput::RegularFileOrStream;
    std::vector<std::string> positional;
    std::optional<std::string> from;
    bool noSubfolders = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--case-sensitive") {
            options.caseSensitive = true;
        } else if (a == "--folders-only") {
            options.foldersOnly = true;
        } else if (a == "--no-subfolders") {
            noSubfolders = true;
        } else if (a == "--from") {
            if (i + 1 >= args.size())
                return usageError(ctx, self(), "--from needs a folder path");
            from = args[++i];
        } else {
            return usageError(ctx, self(), "unknown option " + a);
        }
    }
    if (positional.size() < 2)
        return usageError(ctx, self(),
                          "expects the text to search for and at least one catalogue file");
    options.text = positional[0];
    if (options.text.empty())
        return usageError(ctx, self(), "You must search for something!");
    if (noSubfolders && !from)
        return usageError(ctx, self(), "--no-subfolders goes with --from");
    if (from && positional.size() != 2)
        return usageError(ctx, self(), "--from searches exactly one catalogue");
    options.includeSubFolders = !noSubfolders;

    OutputBuffer out(ctx.out);
    auto sink = [&out](const SearchRow& row) { printRow(out, row); };

    if (from) {
        const std::string& path = positional[1];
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
        return kExitOk;
    }

    std::vector<CatalogSource> sources;
    for (std::size_t i = 1; i < positional.size(); ++i)
        sources.push_back({positional[i], fileNameOf(positional[i])});
    SearchOutcome outcome = searchAllCatalogs(sources, options, sink);
    out.flush();
    int status = kExitOk;
    for (const CatalogProblem& p : outcome.problems) {
        if (p.result.failed()) {
            ctx.err << "ocat: " << p.result.message << "\n";
            status = kExitError;
        } else {
            ctx.err << "ocat: warning: " << p.result.message << "\n";
        }
    }
    return status;
}
} // namespace

Command searchCommand()
{
    return {"search", "find file and folder names in catalogues", kUsage, run};
}

} // namespace ocat::cli
