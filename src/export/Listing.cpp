/*
 * Builds a text listing from a loaded catalogue tree: generateListing walks a start folder's
 * subtree in pre-order, and for each folder within the level limit it reports the folder to the
 * sink and has a ListingWriter format its folder and file lines into that sink. listingText
 * collects the same lines into one string.
 */
#include "Listing.h"

#include "ListingWriter.h"

#include <vector>

namespace ocat {

namespace {

class StringSink : public ListingSink {
public:
    std::string text;
    void write(std::string_view t) override { text += t; }
};

} // namespace

void generateListing(const Catalog& catalog, std::uint32_t startFolder,
                     const ListingOptions& options, ListingSink& sink)
{
    // A start folder out of range writes nothing at all.
    if (startFolder >= catalog.folders().size())
        return;
    // Indexed by folder; each entry is passed to folderStarted as the folder's position in the
    // whole tree.
    const std::vector<std::uint32_t> absolute = catalog.treePositions();
    listing::ListingWriter writer(options, &sink);
    writer.setSeparator(catalog.separatorOf(startFolder));

    walkSubtree(catalog, startFolder, writer.path(),
                [&](std::uint32_t folder, const CatalogFolderNode& node) {
                    // Levels are absolute, also below a start folder; nothing under a
                    // folder past the limit can be within it either.
                    if (options.levelLimit >= 0 &&
                        node.level > static_cast<unsigned>(options.levelLimit))
                        return SubtreeStep::SkipChildren;
                    sink.folderStarted(absolute[folder]);
                    if (options.showFolders)
                        writer.folderLine(node.name(), node.level);
                    if (options.showFiles)
                        for (const CatalogFileRecord& rec : catalog.filesOf(folder))
                            writer.fileLine(node.level, rec.name(), rec.size, rec.modified);
                    return SubtreeStep::Descend;
                });
    // Hands the sink whatever lines the writer still holds.
    writer.flush();
}

std::string listingText(const Catalog& catalog, std::uint32_t startFolder,
                        const ListingOptions& options)
{
    StringSink sink;
    generateListing(catalog, startFolder, options, sink);
    return std::move(sink.text);
}

} // namespace ocat
