#pragma once

#include "catalog/Catalog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ocat::bench {

// Shape of a synthetic disc: how many folders and files, how deep, how long
// the names are. The same parameters and seed always give the same tree.
struct TreeShape {
    std::uint64_t folders = 1000; // including the root
    std::uint64_t files = 10000;
    unsigned maxDepth = 8;    // deepest level below the root
    unsigned nameLength = 12; // average name length in characters (extension included)
    std::uint64_t seed = 1;
    std::string root = "D:";
    std::string description = "Synthetic disc";
};

struct SyntheticFolder {
    std::uint32_t parent; // index into folders, kNoFolder for the root
    std::string name;
    unsigned level;
};

struct SyntheticFile {
    std::uint32_t folder;
    std::string name;
    std::uint64_t size;
    std::int64_t mtimeSeconds; // Unix time, UTC
    long mtimeNanos;
};

struct SyntheticTree {
    std::vector<SyntheticFolder> folders; // parents come before children
    std::vector<SyntheticFile> files;     // grouped by folder, in folder order
};

SyntheticTree makeTree(const TreeShape& shape);
Catalog toCatalog(const SyntheticTree& tree, const TreeShape& shape);

} // namespace ocat::bench
