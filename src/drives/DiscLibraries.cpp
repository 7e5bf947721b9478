#include "DiscLibraries.h"

#include "DiscLibraryNames.h"

#include <dlfcn.h>

namespace ocat::disc {

namespace {

struct SharedLibrary {
    const char* soname;  // the one the headers we compiled against belong to
    const char* package; // the Debian package that installs it
};

constexpr SharedLibrary kCdio{OCAT_LIBCDIO_SONAME, OCAT_LIBCDIO_PACKAGE};
constexpr SharedLibrary kIso9660{OCAT_LIBISO9660_SONAME, OCAT_LIBISO9660_PACKAGE};
constexpr SharedLibrary kUdfread{OCAT_LIBUDFREAD_SONAME, OCAT_LIBUDFREAD_PACKAGE};
constexpr SharedLibrary kArchive{OCAT_LIBARCHIVE_SONAME, OCAT_LIBARCHIVE_PACKAGE};

template <typename Table> struct Loaded {
    Table table;
    std::string problem; // empty when loaded
};

// Local: the libraries' symbols stay out of the global scope, where they
// could stand in for another copy's. Now: a missing function shows here, as
// a message, rather than as a crash on its first call. Never closed: the
// tables point into them until the process ends.
void* openLibrary(const SharedLibrary& library, std::string& problem)
{
    void* handle = ::dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        problem = std::string(library.soname) + " cannot be loaded (" +
                  (why ? why : "no reason given") + "); install the Debian package " +
                  library.package;
    }
    return handle;
}

template <typename Function>
bool resolve(void* handle, const SharedLibrary& library, const char* name, Function& function,
             std::string& problem)
{
    void* symbol = ::dlsym(handle, name);
    if (!symbol) {
        problem = std::string(library.soname) + " has no function " + name +
                  "; install a newer version of the Debian package " + library.package;
        return false;
    }
    function = reinterpret_cast<Function>(symbol);
    return true;
}

// Fills a member of the table from resolveFrom(name, member), or returns
// what was loaded so far with its problem.
#define OCAT_RESOLVE(name)                                                                         \
    if (!resolveFrom(#name, loaded.table.name))                                                    \
        return loaded;

Loaded<IsoLibrary> loadIso()
{
    Loaded<IsoLibrary> loaded;
    // libcdio first: libiso9660 needs it, and a missing libcdio is then
    // named as itself.
    void* cdio = openLibrary(kCdio, loaded.problem);
    if (!cdio)
        return loaded;
    {
        auto resolveFrom = [&](const char* name, auto& function) {
            return resolve(cdio, kCdio, name, function, loaded.problem);
        };
        OCAT_CDIO_FUNCTIONS(OCAT_RESOLVE)
    }
    void* iso9660 = openLibrary(kIso9660, loaded.problem);
    if (!iso9660)
        return loaded;
    {
        auto resolveFrom = [&](const char* name, auto& function) {
            return resolve(iso9660, kIso9660, name, function, loaded.problem);
        };
        OCAT_ISO9660_FUNCTIONS(OCAT_RESOLVE)
    }
    // The library prints its complaints on stderr; ours are returned.
    loaded.table.cdio_log_set_handler([](cdio_log_level_t, const char*) {});
    return loaded;
}

Loaded<UdfLibrary> loadUdf()
{
    Loaded<UdfLibrary> loaded;
    void* udfread = openLibrary(kUdfread, loaded.problem);
    if (!udfread)
        return loaded;
    auto resolveFrom = [&](const char* name, auto& function) {
        return resolve(udfread, kUdfread, name, function, loaded.problem);
    };
    OCAT_UDFREAD_FUNCTIONS(OCAT_RESOLVE)
    return loaded;
}

Loaded<ArchiveLibrary> loadArchive()
{
    Loaded<ArchiveLibrary> loaded;
    void* archive = openLibrary(kArchive, loaded.problem);
    if (!archive)
        return loaded;
    auto resolveFrom = [&](const char* name, auto& function) {
        return resolve(archive, kArchive, name, function, loaded.problem);
    };
    OCAT_ARCHIVE_FUNCTIONS(OCAT_RESOLVE)
    return loaded;
}

#undef OCAT_RESOLVE

template <typename Table>
const Table* tableOrProblem(const Loaded<Table>& loaded, std::string& problem)
{
    if (!loaded.problem.empty()) {
        problem = loaded.problem;
        return nullptr;
    }
    return &loaded.table;
}

} // namespace

// Function-local statics: loaded by the first caller, the others wait for it.
const IsoLibrary* isoLibrary(std::string& problem)
{
    static const Loaded<IsoLibrary> loaded = loadIso();
    return tableOrProblem(loaded, problem);
}

const UdfLibrary* udfLibrary(std::string& problem)
{
    static const Loaded<UdfLibrary> loaded = loadUdf();
    return tableOrProblem(loaded, problem);
}

const ArchiveLibrary* archiveLibrary(std::string& problem)
{
    static const Loaded<ArchiveLibrary> loaded = loadArchive();
    return tableOrProblem(loaded, problem);
}

} // namespace ocat::disc
