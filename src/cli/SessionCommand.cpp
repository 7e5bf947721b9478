/*
 * Implements the "session" subcommand, plus readSessionCatalogues, which search also uses for
 * --session. A session file is read with readSessionFile, and sessionCatalogues turns its paths
 * into the catalogues to open. run prints those one per line through an OutputBuffer, escaping
 * control characters only on a terminal.
 */
#include "CliSupport.h"
#include "Command.h"

#include "catalog/TextFormat.h"
#include "settings/SessionFile.h"

#include <ostream>

namespace ocat::cli {

namespace {
constexpr std::string_view kUsage =
    "usage: ocat session FILE.ocs\n\n"
    "Prints the catalogue files of a session, one path per line, in the order the\n"
    "program lists them when it opens the session: the order of the file, with\n"
    "paths where no file exists left out and repeated paths listed once.\n\n"
    "  --   end of options (for a FILE.ocs that starts with '-')\n\n"
    "On a terminal, control characters in the paths are shown escaped (tab,\n"
    "newline and CR as \\t \\n \\r, any other as \\xHH).\n"
    "A session file that cannot be read is an error (exit status 1).\n";

const Command& self()
{
    static const Command cmd = sessionCommand();
    return cmd;
}

int run(const ParsedArguments& args, Context& ctx)
{
    const std::vector<std::string>& positional = args.operands;
    if (positional.size() != 1)
        return usageError(ctx, self(), "expects one session file");

    std::vector<std::string> catalogues;
    // On failure readSessionCatalogues has already written the error to ctx.err.
    if (!readSessionCatalogues(positional[0], catalogues, ctx))
        return kExitError;
    OutputBuffer out(ctx.out);
    for (const std::string& path : catalogues) {
        // A terminal must not be steered by a crafted file name; pipes get the bytes.
        if (ctx.outIsTerminal && hasControlCharacters(path))
            out.append(controlEscaped(path));
        else
            out.append(path);
        out.append('\n');
    }
    // All paths are buffered and written out here, before the status is returned.
    out.flush();
    return kExitOk;
}
} // namespace

bool readSessionCatalogues(const std::string& sessionPath, std::vector<std::string>& catalogues,
                           Context& ctx)
{
    SessionContents session = readSessionFile(sessionPath);
    if (!session.ok) {
        ctx.err << "ocat: " << session.error << "\n";
        return false;
    }
    // The caller's vector is replaced only on success; on failure it is left as it was and the
    // error goes to ctx.err.
    catalogues = sessionCatalogues(session.paths);
    return true;
}

Command sessionCommand()
{
    return {"session", "list the catalogues a session file opens", kUsage, {}, run};
}

} // namespace ocat::cli
