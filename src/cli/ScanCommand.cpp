#include "Command.h"

#include "catalog/CatalogFile.h"
#include "drives/DriveList.h"
#include "drives/Scanner.h"

#include <filesystem>
#include <optional>
#include <ostream>

namespace ocat::cli {

namespace {
constexpr std::string_view kUsage =
    "usage: ocat scan DIR -o FILE.cdc [-d TEXT] [--root NAME]\n\n"
    "Reads the folder tree under DIR into a new catalogue and writes it to\n"
    "FILE.cdc, exactly as the New Catalog wizard does: dot-folders are left\n"
    "out, every file is recorded, symbolic links are recorded as files, and\n"
    "file systems mounted inside DIR appear as empty folders.\n\n"
    "  -o FILE.cdc   the catalogue to write (replaced if it exists)\n"
    "  -d TEXT       the description (default: the volume label of DIR's\n"
    "                file system, empty when it has none)\n"
    "  --root NAME   the root folder's text (default: DIR's absolute path)\n\n"
    "Folders that cannot be read are recorded empty and counted on stderr\n"
    "(\"N folders could not be read\"); the exit status stays 0.\n";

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

int run(const ParsedArguments& args, Context& ctx)
{
    static const Command self = scanCommand();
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

    LinuxSystemView system;
    Catalog catalog;
    catalog.description = description ? *description : volumeLabelOf(system, *dir);
    std::string rootText = rootName ? *rootName : absoluteRoot(*dir);
    Scanner scanner;
    ScanResult scanned = scanner.scan(*dir, rootText, catalog);
    if (!scanned.rootOpened) {
        ctx.err << "ocat: Cannot open folder " << *dir << "\n";
        return kExitError;
    }
    if (!scanned.failure.empty()) {
        // Writing the rest would pass off part of the tree as all of it.
        ctx.err << "ocat: " << scanned.failure << "\n";
        return kExitError;
    }
    catalog.sortTree();
    IoResult written = writeFullCatalog(*output, catalog);
    if (written.failed()) {
        ctx.err << "ocat: " << written.message << "\n";
        return kExitError;
    }
    ctx.err << "ocat: read " << scanned.folders << " folders and " << scanned.files << " files ("
            << scanned.bytes << " bytes) from " << rootText << " into " << *output << "\n";
    if (scanned.unreadableFolders == 1)
        ctx.err << "ocat: 1 folder could not be read\n";
    else if (scanned.unreadableFolders > 1)
        ctx.err << "ocat: " << scanned.unreadableFolders << " folders could not be read\n";
    return kExitOk;
}
} // namespace

Command scanCommand()
{
    std::vector<OptionSpec> options = {
        {"-o", true, "--output"}, {"-d", true, "--description"}, {"--root", true}};
    return {"scan", "read a folder tree into a new catalogue", kUsage, std::move(options), run};
}

} // namespace ocat::cli
