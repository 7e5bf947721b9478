#pragma once

#include <string>
#include <vector>

namespace ocat::test {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell), capturing stdout and stderr.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args);

} // namespace ocat::test
