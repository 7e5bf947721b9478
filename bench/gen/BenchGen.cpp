// Makes synthetic catalogues and folder trees for the benchmarks.
//
//   ocat_bench_gen catalog OUT.cdc  [shape options]
//   ocat_bench_gen tree DIR         [shape options]   (real folders, sparse files)
//   ocat_bench_gen catalogs DIR --count K [shape options]  (K catalogues, seeds 1..K;
//                                  --folders/--files are per catalogue)
// Shape options: --folders N --files N --depth N --name-len N --seed N --root TEXT
#include "SyntheticTree.h"

#include "catalog/CatalogFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace ocat;
using namespace ocat::bench;

namespace {
// Returns 2, the exit status main gives back for every malformed command line.
int usage()
{
    std::fputs(
        "usage: ocat_bench_gen catalog OUT.cdc | tree DIR | catalogs DIR --count K\n"
        "       [--folders N] [--files N] [--depth N] [--name-len N] [--seed N] [--root TEXT]\n",
        stderr);
    return 2;
}

// Folder paths are built in index order, which works because each folder's parent has a smaller
// index, so paths[parent] is already set when a child is reached; index 0 is the target directory
// itself.
int writeTree(const SyntheticTree& tree, const std::string& dir)
{
    std::filesystem::create_directories(dir);
    std::vector<std::string> paths(tree.folders.size());
    paths[0] = dir;
    for (std::size_t i = 1; i < tree.folders.size(); ++i) {
        paths[i] = paths[tree.folders[i].parent] + "/" + tree.folders[i].name;
        // An existing folder is accepted, so a tree can be written again over an earlier one; any
        // other mkdir error stops the run with status 1.
        if (::mkdir(paths[i].c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(paths[i].c_str());
            return 1;
        }
    }
    for (const auto& f : tree.files) {
        std::string p = paths[f.folder] + "/" + f.name;
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            std::perror(p.c_str());
            return 1;
        }
        // A failed ftruncate is reported but the file is still stamped and closed.
        if (::ftruncate(fd, static_cast<off_t>(f.size)) != 0) // sparse: no data blocks
            std::perror(p.c_str());
        // Access and modification times both get the file's synthetic mtime.
        struct timespec times[2] = {{f.mtimeSeconds, f.mtimeNanos}, {f.mtimeSeconds, f.mtimeNanos}};
        ::futimens(fd, times);
        ::close(fd);
    }
    return 0;
}

// Builds the tree from the shape and writes it as one complete catalogue; a write failure prints
// the IoResult message and returns 1.
int writeCatalog(const TreeShape& shape, const std::string& out)
{
    SyntheticTree tree = makeTree(shape);
    Catalog c = toCatalog(tree, shape);
    IoResult r = writeFullCatalog(out, c);
    if (!r.ok()) {
        std::fprintf(stderr, "%s\n", r.message.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    std::string mode = argv[1], target = argv[2];
    TreeShape shape;
    unsigned long count = 1;
    // Options come in name-value pairs from argv[3] on; a name without a value or an unknown name
    // prints the usage. Numbers go through stoul or stoull, which throw on non-numeric text.
    for (int i = 3; i < argc; ++i) {
        std::string opt = argv[i];
        if (i + 1 >= argc)
            return usage();
        std::string val = argv[++i];
        if (opt == "--folders")
            shape.folders = std::stoull(val);
        else if (opt == "--files")
            shape.files = std::stoull(val);
        else if (opt == "--depth")
            shape.maxDepth = static_cast<unsigned>(std::stoul(val));
        else if (opt == "--name-len")
            shape.nameLength = static_cast<unsigned>(std::stoul(val));
        else if (opt == "--seed")
            shape.seed = std::stoull(val);
        else if (opt == "--root")
            shape.root = val;
        else if (opt == "--count")
            count = std::stoul(val);
        else
            return usage();
    }
    // makeTree always puts the root at index 0 and spreads files over folders 0..folders-1, so
    // zero folders is raised to one.
    if (shape.folders == 0)
        shape.folders = 1;
    if (mode == "catalog")
        return writeCatalog(shape, target);
    if (mode == "tree")
        return writeTree(makeTree(shape), target);
    if (mode == "catalogs") {
        std::filesystem::create_directories(target);
        for (unsigned long k = 1; k <= count; ++k) {
            TreeShape s = shape;
            // Each catalogue gets its own seed from the base seed: with --seed 1, disc001 uses
            // 1000004 and disc002 uses 1000005.
            s.seed = shape.seed * 1000003 + k;
            char name[64];
            // The number is zero-padded to three digits, giving disc007.cdc; a count above 999
            // just makes the name wider.
            std::snprintf(name, sizeof name, "/disc%03lu.cdc", k);
            // The first catalogue that fails to write stops the loop and its status becomes the
            // exit status.
            if (int rc = writeCatalog(s, target + name))
                return rc;
        }
        return 0;
    }
    return usage();
}
