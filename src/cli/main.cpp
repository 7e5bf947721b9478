#include "Command.h"

#include <clocale>
#include <iostream>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv, argv + argc);
    ocat::cli::Context ctx{std::cout, std::cerr};
    int rc = ocat::cli::runMain(args, ctx);
    std::cout.flush();
    return rc;
}
