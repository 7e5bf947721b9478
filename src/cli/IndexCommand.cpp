/*
 * Builds the name index of each catalogue given and shows progress on stderr when that is a
 * terminal. It then reports each failed build in the order given and prunes stale indexes: at once
 * with --prune, which prints the counts, or otherwise only when due after a build. The exit status
 * reflects build failures only.
 */
#include "CliSupport.h"
#include "Command.h"

#include "search/index/IndexCache.h"

#include <ostream>
#include <unistd.h>

namespace ocat::cli {

namespace {
constexpr std::string_view kUsage =
    "usage: ocat index FILE.cdc...\n"
    "       ocat index --prune [FILE.cdc...]\n\n"
    "Builds the name index of each catalogue, so 'ocat search' answers from it\n"
    "instead of reading the whole file. An index is used only while its catalogue\n"
    "is unchanged (same path, size, modification time and inode); otherwise the\n"
    "search reads the catalogue and builds the index again. Indexes are kept in\n"
    "$XDG_CACHE_HOME/orvane-catalog/index (~/.cache/orvane-catalog/index when\n"
    "XDG_CACHE_HOME is not set); they can be deleted at any time.\n\n"
    "On a terminal, stderr shows which catalogue is being indexed. A catalogue\n"
    "that cannot be read or is damaged gets no index: it is named on stderr, the\n"
    "others are still indexed, and the exit status is 1.\n\n"
    "Indexes that no search can use again are removed about once a day, after a\n"
    "build: damaged ones, those of catalogues changed since, and those of\n"
    "catalogues deleted or renamed. The index of a catalogue whose folder is gone\n"
    "too (a disc or drive not mounted now) is kept for 30 days after it was built.\n\n"
    "Options:\n"
    "  --prune   remove those indexes now (after building any FILE.cdc given) and\n"
    "            print how many were removed and kept\n";

const Command& self()
{
    static const Command cmd = indexCommand();
    return cmd;
}

int run(const ParsedArguments& args, Context& ctx)
{
    const bool prune = args.has("--prune");
    // "--prune" with no catalogues is valid: building is skipped and only the pruning runs.
    if (args.operands.empty() && !prune)
        return usageError(ctx, self(), "expects at least one catalogue file");
    // An empty folder means no cache location could be worked out, which this message puts down to
    // HOME not being set.
    const std::string folder = nameIndexFolder();
    if (folder.empty()) {
        ctx.err << "ocat: Cannot find the cache folder: HOME is not set\n";
        return kExitError;
    }
    // Progress depends on stderr being a terminal, not on ctx.outIsTerminal, so it still shows
    // when stdout is redirected.
    const bool progress = ::isatty(STDERR_FILENO) == 1;
    const std::size_t total = args.operands.size();
    // Catalogues are indexed side by side; the terminal line names the one
    // that ended last, and problems follow in the order given.
    std::size_t ended = 0;
    // The callback counts completions; i is the operand index of the catalogue that just ended.
    // "\r\033[K" returns to the line start and clears it, so each update overwrites the last. The
    // name is escaped so that control characters in it cannot move the cursor.
    std::vector<IoResult> results = buildNameIndexes(
        args.operands, folder, 0, [&](std::size_t i, const IoResult&) {
            ++ended;
            if (progress)
                ctx.err << "\r\033[K" << ended << "/" << total << " "
                        << controlEscaped(args.operands[i]) << std::flush;
        });
    // Clears the progress line before any error message is printed.
    if (progress)
        ctx.err << "\r\033[K";
    int status = kExitOk;
    // Results are in operand order. Every failure is reported and sets status 1; the other indexes
    // are still built.
    for (const IoResult& r : results) {
        if (!r.ok()) {
            ctx.err << "ocat: " << r.message << "\n";
            status = kExitError;
        }
    }
    // Flushes stderr before the prune counts go to stdout, so the two streams stay in order on a
    // shared terminal.
    ctx.err << std::flush;
    if (prune) {
        const PruneOutcome pruned = pruneNameIndexes(folder);
        ctx.out << pruned.removed << " removed, " << pruned.kept << " kept\n" << std::flush;
    } else if (!args.operands.empty()) {
        pruneNameIndexesWhenDue(folder);
    }
    return status;
}
} // namespace

Command indexCommand()
{
    return {"index", "build the name indexes that make searches fast", kUsage, {{"--prune"}}, run};
}

} // namespace ocat::cli
