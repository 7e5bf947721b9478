/*
 * Implements the "scan" subcommand. run checks operands and options, then loads the archive
 * library when --archives is given. It reads either a disc image through DiscImage or a directory
 * through Scanner into a Catalog. The tree is sorted and written with writeFullCatalog only when
 * the scan reported no failure. A summary and warningLine's counts then go to stderr, and a thread
 * count of 0 leaves the choice to Scanner.
 */
#include "CliSupport.h"
#include "Command.h"

#include "catalog/CatalogFile.h"
#include "drives/ArchiveLister.h"
#include "drives/DriveList.h"
#include "drives/ImageReader.h"
#include "drives/Scanner.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

namespace ocat::cli {

namespace {
// Upper bound for --threads, matching the "1 to 64" of the usage and error text.
constexpr int kMostThreads = 64;

constexpr std::string_view kUsage =
    "usage: ocat scan DIR|IMAGE -o FILE.cdc [-d TEXT] [--root NAME] [--archives]\n"
    "                 [--threads N]\n\n"
    "Reads the folder tree under DIR into a new catalogue and writes it to\n"
    "FILE.cdc, exactly as the New Catalog wizard does: dot-folders are left\n"
    "out, every file is recorded, symbolic links are recorded as files, and\n"
    "file systems mounted inside DIR appear as empty folders.\n\n"
    "IMAGE, a disc image file (ISO 9660 with Rock Ridge or Joliet, UDF,\n"
    "UDF/ISO bridge), is read as the mounted disc would be, without mounting\n"
    "it; its volume label is the default description.\n\n"
    "  -o FILE.cdc   the catalogue to write (replaced if it exists)\n"
    "  -d TEXT       the description (default: the volume label of DIR's\n"
    "                file system, empty when it has none)\n"
    "  --root NAME   the root folder's text (default: DIR's absolute path)\n"
    "  --archives    list zip, 7z and tar archives as folders of their entries;\n"
    "                one that cannot be listed stays a file and is counted\n"
    "  --threads N   threads that read DIR (1 to 64); 1 reads on one thread.\n"
    "                Default: one per processor, at most 8, on solid-state,\n"
    "                virtual, memory and network file systems; one on optical\n"
    "                and spinning disks, whose heads would seek. The catalogue\n"
    "                is the same whatever the number. Disc images are read\n"
    "                on one thread.\n\n"
    "Folders that cannot be read are recorded empty and counted on stderr\n"
    "(\"N folders could not be read\", with --archives followed by \", M archives\n"
    "could not be listed\"); the exit status stays 0.\n";

// The scan's warning line, or "" when nothing was passed over.
std::string warningLine(const ScanResult& scanned, bool archives)
{
    // Once either count is nonzero, the folder count is always shown, even when it is 0. Two
    // unlisted archives under --archives give "ocat: 0 folders could not be read, 2 archives could
    // not be listed".
    if (scanned.unreadableFolders == 0 && scanned.archivesUnlisted == 0)
        return {};
    std::string line = "ocat: " + std::to_string(scanned.unreadableFolders) +
                       (scanned.unreadableFolders == 1 ? " folder could not be read"
                                                       : " folders could not be read");
    // Without --archives the archive count is left out of the line.
    if (archives)
        line += ", " + std::to_string(scanned.archivesUnlisted) +
                (scanned.archivesUnlisted == 1 ? " archive could not be listed"
                                               : " archives could not be listed");
    return line + "\n";
}

// DIR as an absolute path without a trailing slash ("/" stays "/").
std::string absoluteRoot(const std::string& dir)
{
    std::error_code ec;
    // If absolute() fails, the path is used as given. lexically_normal drops "." and ".." parts
    // without touching the disk: "/media/cd/./docs/" becomes "/media/cd/docs/".
    std::filesystem::path p = std::filesystem::absolute(dir, ec);
    if (ec)
        p = dir;
    std::string text = p.lexically_normal().string();
    // size > 1 keeps a lone "/"; "/media/cd/docs/" loses its final slash.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

int run(const ParsedArguments& args, Context& ctx)
{
    static const Command self = scanCommand();
    // Operands are checked before -o, so a missing folder is reported before a missing output.
    if (args.operands.size() > 1)
        return usageError(ctx, self, "expects exactly one folder");
    if (args.operands.empty())
        return usageError(ctx, self, "expects a folder to read");
    const std::string* output = args.value("-o");
    if (!output)
        return usageError(ctx, self, "expects -o FILE.cdc");
    const std::string* description = args.value("-d");
    const std::string* rootName = args.value("--root");
    const std::string* dir = &args.operands[0];
    const bool archives = args.has("--archives");
    unsigned threads = 0; // chosen by the medium
    if (const std::string* text = args.value("--threads")) {
        auto n = parseInt(*text, 1, kMostThreads);
        if (!n)
            return usageError(ctx, self, "--threads expects a number from 1 to 64");
        threads = static_cast<unsigned>(*n);
    }

    std::string problem;
    // Loaded before any reading, so a library that cannot be loaded stops the command up front
    // with loadLibrary's message in problem.
    if (archives && !ArchiveLister::loadLibrary(problem)) {
        ctx.err << "ocat: " << problem << "\n";
        return kExitError;
    }

    Catalog catalog;
    // --root wins; otherwise the root text is DIR's absolute path, as computed by absoluteRoot.
    std::string rootText = rootName ? *rootName : absoluteRoot(*dir);
    ArchiveLister archiveLister;
    ScanResult scanned;
    // An image is read without mounting. Either failing to open it or a failed scan ends the
    // command with the reason those calls gave.
    if (isImageFile(*dir)) {
        std::string reason;
        std::unique_ptr<DiscImage> image = DiscImage::open(*dir, reason);
        if (!image || !image->scan(rootText, catalog, scanned, reason, nullptr,
                                   archives ? &archiveLister : nullptr)) {
            ctx.err << "ocat: " << cannotReadImageMessage(*dir, reason) << "\n";
            return kExitError;
        }
        // The image's volume label is taken after the scan, from the opened image, unless -d was
        // given.
        catalog.description = description ? *description : image->volumeLabel();
    } else {
        LinuxSystemView system;
        // The label comes from the file system holding DIR, unless -d was given.
        catalog.description = description ? *description : volumeLabelOf(system, *dir);
        Scanner scanner;
        scanner.setThreads(threads);
        if (archives)
            scanner.setArchiveLister(&archiveLister);
        scanned = scanner.scan(*dir, rootText, catalog);
        // Only an unopened root stops the command; other unreadable folders are just counted in
        // scanned.
        if (!scanned.rootOpened) {
            ctx.err << "ocat: Cannot open folder " << *dir << "\n";
            return kExitError;
        }
    }
    if (!scanned.failure.empty()) {
        // Writing the rest would pass off part of the tree as all of it.
        ctx.err << "ocat: " << scanned.failure << "\n";
        return kExitError;
    }
    // Sorted before writing; ListCommand streams files this program writes on the basis that they
    // are in tree order.
    catalog.sortTree();
    IoResult written = writeFullCatalog(*output, catalog);
    if (written.failed()) {
        ctx.err << "ocat: " << written.message << "\n";
        return kExitError;
    }
    // The summary goes to stderr like the warnings, so standard output carries nothing.
    ctx.err << "ocat: read " << scanned.folders << " folders and " << scanned.files << " files ("
            << scanned.bytes << " bytes) from " << rootText << " into " << *output << "\n";
    ctx.err << warningLine(scanned, archives);
    // Unreadable folders and unlisted archives leave the exit status at kExitOk, as the usage text
    // promises.
    return kExitOk;
}
} // namespace

Command scanCommand()
{
    std::vector<KnownOption> options = {{"-o", true, "--output"},
                                       {"-d", true, "--description"},
                                       {"--root", true},
                                       {"--archives"},
                                       {"--threads", true}};
    return {"scan", "read a folder tree into a new catalogue", kUsage, std::move(options), run};
}

} // namespace ocat::cli
