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

// Every option of covers takes a value; the renderer gets them back in one
// plain form, options first, then "--" and the catalogue.
constexpr std::string_view kValueOptions[] = {
    "-o",          "--paper",     "--title",   "--front-title", "--back-title",
    "--front-text", "--back-text", "--justify", "--body-font",   "--body-size"};

std::vector<std::string> rendererArguments(const ParsedArguments& parsed)
{
    std::vector<std::string> args;
    for (std::string_view option : kValueOptions) {
        if (const std::string* value = parsed.value(option)) {
            args.emplace_back(option);
            args.push_back(*value);
        }
    }
    args.emplace_back("--");
    args.insert(args.end(), parsed.operands.begin(), parsed.operands.end());
    return args;
}

int run(const ParsedArguments& parsedArguments, Context& ctx)
{
    static const Command self = coversCommand();
    const std::vector<std::string> args = rendererArguments(parsedArguments);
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
    std::vector<KnownOption> options;
    for (std::string_view option : kValueOptions)
        options.push_back({option, true, option == "-o" ? "--output" : ""});
    return {"covers", "write the jewel-case covers as a PDF", kCoversUsage, std::move(options),
            run};
}

} // namespace ocat::cli
