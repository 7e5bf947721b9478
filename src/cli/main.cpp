#include "Command.h"
#include "StandardOutput.h"

#include <clocale>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace ocat::cli;
    std::setlocale(LC_ALL, "");
    std::ios::sync_with_stdio(false);
    occupyClosedStandardDescriptors();

    FdStreamBuf outBuffer(STDOUT_FILENO);
    std::ostream out(&outBuffer);
    Context ctx{out, std::cerr, ::isatty(STDOUT_FILENO) == 1};
    int status = kExitError;
    // No exception may end the program with an abort and a core dump: it
    // becomes a message and status 1, like any other runtime error.
    try {
        status = runMain(std::vector<std::string>(argv, argv + argc), ctx);
    } catch (const std::bad_alloc&) {
        std::cerr << "ocat: Not enough memory\n";
    } catch (const std::length_error&) {
        std::cerr << "ocat: Not enough memory\n";
    } catch (const std::exception& e) {
        std::cerr << "ocat: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "ocat: Unexpected error\n";
    }
    if (!outBuffer.finish()) {
        std::cerr << "ocat: Cannot write standard output: "
                  << std::strerror(outBuffer.errorNumber()) << "\n";
        if (status == kExitOk)
            status = kExitError;
    }
    return status;
}
