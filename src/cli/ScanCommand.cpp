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
constexpr std::string_view kUsage =
    "usage: ocat scan DIR|IMAGE -o FILE.cdc [-d TEXT] [--root NAME] [--archives]\n\n"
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
    "                one that cannot be listed stays a file and is counted\n";

// The scan's warning line, or "" when there is nothing to warn about.
std::string warningLine(std::uint32_t unlistedArchives)
{
    if (unlistedArchives == 0)
        return {};
    return "ocat: " + std::to_string(unlistedArchives) +
           (unlistedArchives == 1 ? " archive could not be listed\n"
                                  : " archives could not be listed\n");
}

// DIR as an absolute path without a trailing slash ("/" stays "/").
std::string absoluteRoot(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(dir, ec);
    if (ec)
        p = dir;
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

int run(const std::vector<std::string>& args, Context& ctx)
{
    static const Command self = scanCommand();
    std::optional<std::string> dir, output, description, rootName;
    bool archives = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::optional<std::string>& target) {
            if (i + 1 >= args.size() || target)
                return false;
            target = args[++i];
            return true;
        };
        if (a == "-o" || a == "--output") {
            if (!value(output))
                return usageError(ctx, self, "-o needs one file name");
        } else if (a == "-d" || a == "--description") {
            if (!value(description))
                return usageError(ctx, self, "-d needs one text");
        } else if (a == "--root") {
            if (!value(rootName))
                return usageError(ctx, self, "--root needs one name");
        } else if (a == "--archives") {
            archives = true;
        } else if (a.starts_with("-") && a != "-") {
            return usageError(ctx, self, "unknown option " + a);
        } else if (!dir) {
            dir = a;
        } else {
            return usageError(ctx, self, "expects exactly one folder");
        }
    }
    if (!dir)
        return usageError(ctx, self, "expects a folder to read");
    if (!output)
        return usageError(ctx, self, "expects -o FILE.cdc");

    Catalog catalog;
    std::string rootText = rootName ? *rootName : absoluteRoot(*dir);
    ArchiveLister archiveLister;
    ScanResult scanned;
    if (isImageFile(*dir)) {
        std::string reason;
        std::unique_ptr<DiscImage> image = DiscImage::open(*dir, reason);
        if (!image || !image->scan(rootText, catalog, scanned, reason, nullptr,
                                   archives ? &archiveLister : nullptr)) {
            ctx.err << "ocat: " << cannotReadImageMessage(*dir, reason) << "\n";
            return kExitError;
        }
        catalog.description = description ? *description : image->volumeLabel();
    } else {
        LinuxSystemView system;
        catalog.description = description ? *description : volumeLabelOf(system, *dir);
        Scanner scanner;
        if (archives)
            scanner.setArchiveLister(&archiveLister);
        scanned = scanner.scan(*dir, rootText, catalog);
        if (!scanned.rootOpened) {
            ctx.err << "ocat: Cannot open folder " << *dir << "\n";
            return kExitError;
        }
    }
    catalog.sortTree();
    IoResult written = writeFullCatalog(*output, catalog);
    if (written.failed()) {
        ctx.err << "ocat: " << written.message << "\n";
        return kExitError;
    }
    ctx.err << "ocat: read " << scanned.folders << " folders and " << scanned.files << " files ("
            << scanned.bytes << " bytes) from " << rootText << " into " << *output << "\n";
    ctx.err << warningLine(scanned.archivesUnlisted);
    return kExitOk;
}
} // namespace

Command scanCommand() { return {"scan", "read a folder tree into a new catalogue", kUsage, run}; }

} // namespace ocat::cli
