#include "Command.h"

#include "covers/CoverJob.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>

extern char** environ;

namespace ocat::cli {

namespace {

constexpr const char* kRenderer = "ocat-covers";

bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The renderer links Qt, which ocat must not: it is installed beside ocat,
// so look next to our own executable first, then along PATH.
std::string findRenderer()
{
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<std::size_t>(n));
        dir.resize(dir.find_last_of('/') + 1);
        if (isExecutable(dir + kRenderer))
            return dir + kRenderer;
    }
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + kRenderer;
        if (isExecutable(candidate))
            return candidate;
    }
    return {};
}

const std::vector<OptionSpec>& coverOptions()
{
    static const std::vector<OptionSpec> options = {
        {"-o", true, "--output"},   {"--paper", true},     {"--title", true},
        {"--front-title", true},    {"--back-title", true}, {"--front-text", true},
        {"--back-text", true},      {"--justify", true},   {"--body-font", true},
        {"--body-size", true},
    };
    return options;
}

int run(const ParsedArguments& parsedArgs, Context& ctx)
{
    static const Command self = coversCommand();
    // The renderer gets the options in one plain spelling, then the operands
    // after "--", so that it reads exactly what was checked here.
    std::vector<std::string> args;
    for (const OptionSpec& spec : coverOptions()) {
        if (const std::string* v = parsedArgs.value(spec.name)) {
            args.emplace_back(spec.name);
            args.push_back(*v);
        }
    }
    args.emplace_back("--");
    args.insert(args.end(), parsedArgs.operands.begin(), parsedArgs.operands.end());

    auto parsed = parseCoverJob(args);
    if (auto* error = std::get_if<std::string>(&parsed))
        return usageError(ctx, self, *error);

    const std::string renderer = findRenderer();
    if (renderer.empty()) {
        ctx.err << "ocat: cannot find " << kRenderer
                << ", which draws the covers; install it beside ocat\n";
        return kExitError;
    }
    std::vector<std::string> argv{renderer};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    // The renderer writes to the same stdout and stderr: nothing of ours may
    // be left in a buffer to come out after its messages.
    ctx.out.flush();
    ctx.err.flush();
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, renderer.c_str(), nullptr, nullptr, cargv.data(), environ);
    if (rc != 0) {
        ctx.err << "ocat: cannot run " << renderer << ": " << std::strerror(rc) << "\n";
        return kExitError;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ctx.err << "ocat: lost " << renderer << ": " << std::strerror(errno) << "\n";
            return kExitError;
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    ctx.err << "ocat: " << renderer << " ended by signal " << WTERMSIG(status) << "\n";
    return kExitError;
}

} // namespace

Command coversCommand()
{
    return {"covers", "write the jewel-case covers as a PDF", kCoversUsage, coverOptions(), run};
}

} // namespace ocat::cli
