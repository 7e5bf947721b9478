#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ocat::test {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell), capturing stdout and stderr.
// inChild runs in the child just before the program starts (its stdout and
// stderr already lead to the pipes): to set limits or redirect a descriptor.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::function<void()>& inChild = {});

} // namespace ocat::test
