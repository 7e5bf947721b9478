#pragma once

#include "Arguments.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ocat::cli {

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1; // runtime error or damaged input: message on stderr
inline constexpr int kExitUsage = 2; // bad arguments

struct Context {
    std::ostream& out;
    std::ostream& err;
    // Standard output is a terminal: names are shown with control characters escaped.
    bool outIsTerminal = false;
};

// One subcommand: its name, a one-line summary, the full --help text, the
// options it understands, and the function that runs it once its arguments
// have been parsed.
struct Command {
    std::string_view name;
    std::string_view summary;
    std::string_view usage;
    std::vector<KnownOption> options;
    std::function<int(const ParsedArguments& args, Context& ctx)> run;
};

// Every command, in the order --help lists them.
const std::vector<Command>& commands();

// Runs argv (argv[0] is the program) and returns the exit status.
int runMain(const std::vector<std::string>& argv, Context& ctx);

// Shared helpers for commands.
int usageError(Context& ctx, const Command& cmd, std::string_view message);

// Declared by each command's own file.
Command infoCommand();
Command describeCommand();
Command listCommand();
Command searchCommand();
Command scanCommand();
Command coversCommand();
Command sessionCommand();
Command indexCommand();

// The catalogues a session file opens (file order, missing files dropped,
// repeats skipped); false after naming the problem on ctx.err.
bool readSessionCatalogues(const std::string& sessionPath, std::vector<std::string>& catalogues,
                           Context& ctx);

} // namespace ocat::cli
