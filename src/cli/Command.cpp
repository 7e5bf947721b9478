/*
 * Holds the command table and dispatches a command line. Program-level help and --version are
 * handled before any lookup. Next the named command's arguments are parsed against its options: a
 * usage error goes to err with exit 2, a help request prints the usage to out with exit 0, and
 * otherwise the command runs.
 */
#include "Command.h"

#include "BuildInfo.h"

#include <ostream>

namespace ocat::cli {

const std::vector<Command>& commands()
{
    // A function-local static, built once on first call; the vector order is the order of the help
    // listing.
    static const std::vector<Command> all = {
        scanCommand(), infoCommand(), describeCommand(), listCommand(), searchCommand(),
        coversCommand(),
        sessionCommand(), indexCommand(),
    };
    return all;
}

int usageError(Context& ctx, const Command& cmd, std::string_view message)
{
    // The message comes first, then the command's full usage text.
    ctx.err << "ocat " << cmd.name << ": " << message << "\n" << cmd.usage;
    return kExitUsage;
}

namespace {
void printOverview(std::ostream& os)
{
    os << "usage: ocat COMMAND [ARGS...]\n\n"
          "Orvane Catalog's command-line tool: reads and writes .cdc disc catalogues.\n\n"
          "Commands:\n";
    for (const auto& c : commands()) {
        os << "  " << c.name;
        // Pads names to 10 columns; a longer name gets no padding.
        for (std::size_t i = c.name.size(); i < 10; ++i)
            os << ' ';
        os << c.summary << "\n";
    }
    os << "\nRun 'ocat COMMAND --help' for a command's options, 'ocat --version' for the version.\n";
}
} // namespace

int runMain(const std::vector<std::string>& argv, Context& ctx)
{
    if (argv.size() < 2) {
        printOverview(ctx.err);
        return kExitUsage;
    }
    const std::string& name = argv[1];
    // The bare word "help" is accepted here, in the command position only.
    if (name == "--help" || name == "-h" || name == "help") {
        printOverview(ctx.out);
        return kExitOk;
    }
    if (name == "--version") {
        ctx.out << "ocat " OCAT_VERSION "\n";
        return kExitOk;
    }
    for (const auto& c : commands()) {
        if (c.name == name) {
            // Drops argv[0] (the program) and argv[1] (the command name).
            std::vector<std::string> args(argv.begin() + 2, argv.end());
            ParsedArguments parsed;
            // The error is tested first, but parseArguments returns nullopt whenever help was
            // requested, so help still wins.
            if (auto error = parseArguments(args, c.options, parsed))
                return usageError(ctx, c, *error);
            if (parsed.helpRequested) {
                ctx.out << c.usage;
                return kExitOk;
            }
            return c.run(parsed, ctx);
        }
    }
    ctx.err << "ocat: unknown command '" << name << "'\n";
    printOverview(ctx.err);
    return kExitUsage;
}

} // namespace ocat::cli
