// Preloaded into a program under test (LD_PRELOAD) to make the libraries
// named in OCAT_HIDDEN_LIBRARIES (sonames, separated by colons) fail to load
// through dlopen, as on a machine where they are not installed. Everything
// else loads as usual.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

thread_local const char* pendingError = nullptr;
thread_local char errorText[512];

bool hidden(const char* file)
{
    const char* list = std::getenv("OCAT_HIDDEN_LIBRARIES");
    if (!file || !list)
        return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        if (rest.substr(0, colon) == file)
            return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

} // namespace

extern "C" void* dlopen(const char* file, int mode) noexcept
{
    if (hidden(file)) {
        std::strncpy(errorText, file, sizeof errorText - 64);
        errorText[sizeof errorText - 64] = '\0';
        std::strcat(errorText, ": cannot open shared object file: hidden by the test");
        pendingError = errorText;
        return nullptr;
    }
    using Open = void* (*)(const char*, int);
    static const auto realOpen = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
    return realOpen(file, mode);
}

extern "C" char* dlerror() noexcept
{
    if (pendingError) {
        pendingError = nullptr;
        return errorText;
    }
    using Error = char* (*)();
    static const auto realError = reinterpret_cast<Error>(::dlsym(RTLD_NEXT, "dlerror"));
    return realError();
}
