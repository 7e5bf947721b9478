/*
 * Implements the "info" subcommand. run insists on exactly one operand and loads the whole
 * catalogue into a Catalog. It then prints six 'Name: value' lines, taken from the loaded tree, to
 * ctx.out, while errors and damage warnings go to ctx.err. infoCommand registers run together with
 * the usage text and an empty option list.
 */
#include "Command.h"

#include "catalog/CatalogFile.h"
#include "catalog/TextFormat.h"

#include <ostream>

namespace ocat::cli {

namespace {
constexpr std::string_view kUsage =
    "usage: ocat info FILE.cdc\n\n"
    "Prints the catalogue's description, folder, file and record counts,\n"
    "total bytes and deepest folder level, one 'Name: value' line each.\n"
    "Control characters in the description are escaped (tab, newline and CR as\n"
    "\\t \\n \\r, others as \\xHH) so that each value stays on its line.\n\n"
    "A damaged catalogue is shown as far as it could be read, with a warning,\n"
    "and the exit status is 1.\n";

int run(const ParsedArguments& args, Context& ctx)
{
    // Built once on the first call, so usageError can show this command's usage text.
    static const Command self = infoCommand();
    if (args.operands.size() != 1)
        return usageError(ctx, self, "expects exactly one catalogue file");
    Catalog catalog;
    IoResult r = loadCatalog(args.operands[0], catalog, nullptr, CatalogInput::RegularFileOrStream);
    if (r.failed()) {
        ctx.err << "ocat: " << r.message << "\n";
        return kExitError;
    }
    if (r.status == IoResult::Status::Damaged)
        ctx.err << "ocat: warning: " << r.message << "\n";
    ctx.out << "Description: " << controlEscaped(catalog.description) << "\n"
            << "Folders: " << catalog.folders().size() << "\n"
            << "Files: " << catalog.countFiles() << "\n"
            << "Records: " << catalog.countRecords() << "\n"
            << "Total bytes: " << catalog.totalSize() << "\n"
            << "Deepest level: " << catalog.deepestLevel() << "\n";
    // ok() is false for a damaged read, so the lines are printed but the status is kExitError.
    return r.ok() ? kExitOk : kExitError;
}
} // namespace

Command infoCommand()
{
    return {"info", "show a catalogue's description and counts", kUsage, {}, run};
}

} // namespace ocat::cli
