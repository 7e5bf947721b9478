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
    if (startFolder >= catalog.folders().size())
        return;
    const std::vector<std::uint32_t> absolute = catalog.treePositions();
    const char sep = catalog.separatorOf(startFolder);
    listing::ListingWriter writer(options, &sink);
    writer.setSeparator(sep);
    std::string& path = writer.path();

    // Depth-first, children in order. Each entry carries the length of its
    // parent's path, so the path is cut back and extended.
    struct Pending {
        std::uint32_t node;
        std::size_t parentPathSize;
    };
    std::vector<Pending> stack{{startFolder, 0}};
    bool first = true;
    while (!stack.empty()) {
        Pending at = stack.back();
        stack.pop_back();
        const CatalogFolderNode& node = catalog.folder(at.node);
        // Levels are absolute, also below a start folder; nothing under a
        // folder past the limit can be within it either.
        if (options.levelLimit >= 0 && node.level > static_cast<unsigned>(options.levelLimit))
            continue;
        if (first) {
            path = catalog.folderPath(startFolder);
            first = false;
        } else {
            path.resize(at.parentPathSize);
            appendPathComponent(path, node.name(), sep);
        }
        sink.folderStarted(absolute[at.node]);
        if (options.showFolders)
            writer.folderLine(node.name(), node.level);
        if (options.showFiles)
            for (const CatalogFileRecord& rec : catalog.filesOf(at.node))
                writer.fileLine(node.level, rec.name(), rec.size, rec.modified);
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.push_back({*it, path.size()});
    }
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
