/*
 * Runs describe: it requires exactly two operands, the file and the text, and hands them to
 * saveDescription. On failure it prints the returned message and exits with status 1.
 */
#include "Command.h"

#include "catalog/CatalogFile.h"

#include <ostream>

namespace ocat::cli {

namespace {
constexpr std::string_view kUsage =
    "usage: ocat describe FILE.cdc TEXT\n\n"
    "Replaces the catalogue's description with TEXT (raw bytes); every record\n"
    "is kept byte for byte. The file is replaced atomically. Put -- before\n"
    "the arguments when TEXT starts with '-'.\n";

int run(const ParsedArguments& args, Context& ctx)
{
    // Built once so that usageError can print this command's usage text.
    static const Command self = describeCommand();
    // A description containing spaces has to arrive as a single quoted argument, or the count will
    // not be 2.
    if (args.operands.size() != 2)
        return usageError(ctx, self, "expects a catalogue file and a description");
    IoResult r = saveDescription(args.operands[0], args.operands[1]);
    if (r.failed()) {
        ctx.err << "ocat: " << r.message << "\n";
        return kExitError;
    }
    return kExitOk;
}
} // namespace

Command describeCommand()
{
    return {"describe", "replace a catalogue's description", kUsage, {}, run};
}

} // namespace ocat::cli
