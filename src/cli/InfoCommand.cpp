#include "Command.h"

#include "catalog/CatalogFile.h"

#include <ostream>

namespace ocat::cli {

namespace {
constexpr std::string_view kUsage =
    "usage: ocat info FILE.cdc\n\n"
    "Prints the catalogue's description, folder, file and record counts,\n"
    "total bytes and deepest folder level, one 'Name: value' line each.\n";

int run(const std::vector<std::string>& args, Context& ctx)
{
    static const Command self = infoCommand();
    if (args.size() != 1 || args[0].starts_with("-"))
        return usageError(ctx, self, "expects exactly one catalogue file");
    Catalog catalog;
    IoResult r = loadCatalog(args[0], catalog, nullptr, CatalogInput::RegularFileOrStream);
    if (r.failed()) {
        ctx.err << "ocat: " << r.message << "\n";
        return kExitError;
    }
    if (r.status == IoResult::Status::Damaged)
        ctx.err << "ocat: warning: " << r.message << "\n";
    ctx.out << "Description: " << catalog.description << "\n"
            << "Folders: " << catalog.folders().size() << "\n"
            << "Files: " << catalog.countFiles() << "\n"
            << "Records: " << catalog.countRecords() << "\n"
            << "Total bytes: " << catalog.totalSize() << "\n"
            << "Deepest level: " << catalog.deepestLevel() << "\n";
    return kExitOk;
}
} // namespace

Command infoCommand() { return {"info", "show a catalogue's description and counts", kUsage, run}; }

} // namespace ocat::cli
