#include "drives/ArchiveLister.h"
#include "drives/DiscLibraries.h"
#include "drives/ImageReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Without the libraries every input would fail to open: nothing fuzzed.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string problem;
    if (!ocat::disc::isoLibrary(problem) || !ocat::disc::udfLibrary(problem) ||
        !ocat::ArchiveLister::loadLibrary(problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

#include <sys/mman.h>
#include <unistd.h>

// Any bytes given as a disc image must open and read without a crash, an
// endless walk or an out-of-bounds read: either a tree or a reason.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The disc libraries read from a path: an in-memory file gives one.
    int fd = ::memfd_create("image", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::string reason;
    if (auto image = ocat::DiscImage::open(path, reason)) {
        ocat::Catalog catalog;
        ocat::ScanResult result;
        ocat::ArchiveLister archives;
        (void)image->scan("/image", catalog, result, reason, nullptr, &archives);
        for (std::uint32_t i = 0; i < catalog.folders().size(); ++i)
            (void)catalog.folderPath(i);
    }
    ::close(fd);
    return 0;
}
