/*
 * Generates a reproducible random folder-and-file tree from a TreeShape and turns it into a
 * Catalog. makeTree draws everything from one mt19937_64 seeded from the shape, so parent choices,
 * names from makeName, file placement, sizes and times all happen in a fixed order and the same
 * shape always yields the same tree. Folders are made first, each under an earlier one, then files
 * are dealt out and named folder by folder; toCatalog replays both lists into the Catalog and
 * sorts it once.
 */
#include "SyntheticTree.h"

#include "catalog/DateTime.h"

#include <algorithm>
#include <random>
#include <unordered_set>

namespace ocat::bench {

namespace {
const char* const kExtensions[] = {".txt", ".jpg", ".mp3", ".doc", ".pdf", ".iso", ".dat",
                                   ".cpp", ".h",   ".png", ".zip", ".htm", ".avi", ".log"};
const char* const kSyllables[] = {"ka", "lo", "mi", "ren", "to", "sa", "vel", "dor", "an",
                                  "ix", "pe", "qu", "ro",  "ne", "ta", "bi",  "ul",  "zo"};

std::string makeName(std::mt19937_64& rng, unsigned average, bool withExtension)
{
    // Length is drawn around the average: for 12 it is 6..18, for 3 it is 1..5; the last syllable
    // can overshoot the target by two characters and the extension comes on top.
    std::uniform_int_distribution<unsigned> spread(
        average > 4 ? average / 2 : 1, average > 4 ? average + average / 2 : average + 2);
    unsigned target = spread(rng);
    std::string name;
    std::uniform_int_distribution<int> pick(0, 17), upper(0, 9), digit(0, 9), kind(0, 5);
    while (name.size() < target) {
        // One piece in six is a digit; a separator is allowed only after existing text, otherwise
        // a syllable is taken.
        int k = kind(rng);
        if (k == 0)
            name += static_cast<char>('0' + digit(rng));
        else if (k == 1 && !name.empty())
            name += (upper(rng) < 5 ? '_' : ' ');
        else
            name += kSyllables[pick(rng)];
    }
    // About three names in ten get a capital first letter.
    if (upper(rng) < 3)
        name[0] = static_cast<char>(name[0] >= 'a' && name[0] <= 'z' ? name[0] - 32 : name[0]);
    if (withExtension) {
        std::uniform_int_distribution<int> ext(0, 13);
        name += kExtensions[ext(rng)];
    }
    return name;
}
} // namespace

SyntheticTree makeTree(const TreeShape& shape)
{
    std::mt19937_64 rng(shape.seed);
    SyntheticTree tree;
    tree.folders.reserve(shape.folders);
    tree.folders.push_back({kNoFolder, shape.root, 0});
    // New folders hang under a random earlier folder that is not too deep,
    // leaning towards recent ones so the tree has both breadth and depth.
    std::vector<std::unordered_set<std::string>> used(shape.folders);
    for (std::uint64_t i = 1; i < shape.folders; ++i) {
        std::uint32_t parent;
        for (;;) {
            std::uniform_int_distribution<std::uint64_t> any(0, i - 1);
            std::uint64_t a = any(rng), b = any(rng);
            // The larger of two uniform draws leans towards recent folders; a parent already at
            // maxDepth is drawn again.
            parent = static_cast<std::uint32_t>(std::max(a, b));
            if (tree.folders[parent].level < shape.maxDepth)
                break;
        }
        std::string name;
        do {
            name = makeName(rng, shape.nameLength, false);
        } while (!used[parent].insert(name).second);
        tree.folders.push_back({parent, name, tree.folders[parent].level + 1});
    }
    // Files spread evenly at random over the folders, unique names per folder.
    std::vector<std::uint64_t> perFolder(shape.folders, 0);
    std::uniform_int_distribution<std::uint64_t> anyFolder(0, shape.folders - 1);
    for (std::uint64_t i = 0; i < shape.files; ++i)
        ++perFolder[anyFolder(rng)];
    tree.files.reserve(shape.files);
    std::uniform_real_distribution<double> logSize(0.0, 32.0);
    std::uniform_int_distribution<std::int64_t> when(946684800, 1796651131); // 2000 .. 2026
    std::uniform_int_distribution<long> millis(0, 999);
    for (std::uint32_t f = 0; f < shape.folders; ++f) {
        for (std::uint64_t k = 0; k < perFolder[f]; ++k) {
            std::string name;
            do {
                name = makeName(rng, shape.nameLength, true);
            } while (!used[f].insert(name).second);
            // The exponent is uniform in 0..32, so sizes spread evenly on a log scale from 1 byte
            // to about 4 GiB.
            auto size = static_cast<std::uint64_t>(std::exp2(logSize(rng)));
            tree.files.push_back({f, std::move(name), size, when(rng), millis(rng) * 1000000});
        }
        // A folder's names are needed only while its own files are made, so the set is emptied to
        // release memory.
        used[f].clear();
    }
    return tree;
}

Catalog toCatalog(const SyntheticTree& tree, const TreeShape& shape)
{
    Catalog c;
    c.description = shape.description;
    c.reserve(tree.folders.size(), tree.files.size(), 0);
    for (const auto& f : tree.folders)
        c.addFolder(f.parent, f.name);
    for (const auto& file : tree.files)
        c.addFile(file.folder, static_cast<double>(file.size),
                  dateTimeFromUnix(file.mtimeSeconds, file.mtimeNanos), file.name);
    // Sorting happens once, after every folder and file has been added.
    c.sortTree();
    return c;
}

} // namespace ocat::bench
