/*
 * Tests the in-memory Catalog: counts, 64-bit folder sizes, path building, the rule that a
 * folder's files are added in one run, sorting, and the shared name storage. Folders are numbered
 * in the order addFolder creates them, and the tests rely on this when they pass indices such as 0
 * to 3 directly.
 */
#include "catalog/Catalog.h"

#include <gtest/gtest.h>

using namespace ocat;

namespace {
// D: with docs (two files, sub with one file) and an empty folder.
Catalog sample(std::string_view root = "D:")
{
    Catalog c;
    // Indices follow creation order: 0 is the root, 1 docs, 2 sub and 3 empty.
    auto r = c.addFolder(kNoFolder, root);
    auto docs = c.addFolder(r, "docs");
    c.addFile(docs, 1500000000, 0, "a.iso");
    c.addFile(docs, 1500000000, 0, "b.iso");
    auto sub = c.addFolder(docs, "sub");
    c.addFile(sub, 2.0, 0, "c.txt");
    c.addFolder(r, "empty");
    return c;
}
} // namespace

TEST(CatalogModel, CountsAndSizes)
{
    Catalog c = sample();
    EXPECT_EQ(c.countFiles(), 3u);
    // Every folder counts once even without files.
    EXPECT_EQ(c.countRecords(), 7u);
    // sub lies under docs under the root, so it is at level 2.
    EXPECT_EQ(c.deepestLevel(), 2u);
    // Totals above 2^31 stay true 64-bit values.
    EXPECT_EQ(c.folderSize(0), 3000000002ull);
    EXPECT_EQ(c.folderSize(1), 3000000002ull);
    EXPECT_EQ(c.folderSize(2), 2u);
    EXPECT_EQ(c.folderSize(3), 0u);
}

TEST(CatalogModel, FolderSizeTruncatesEachFile)
{
    Catalog c;
    auto r = c.addFolder(kNoFolder, "D:");
    c.addFile(r, 1.9, 0, "a");
    c.addFile(r, 1.9, 0, "b");
    c.addFile(r, -5, 0, "damaged");
    // Each size is truncated before it is added: 1.9 gives 1 twice, and the negative size adds
    // nothing, so the total is 2.
    EXPECT_EQ(c.folderSize(r), 2u);
}

TEST(CatalogModel, FolderPathSeparators)
{
    struct Case {
        std::string root;
        std::string expectedSub;
    } cases[] = {
        {"D:", "D:\\docs\\sub"},
        {"D:\\", "D:\\docs\\sub"},
        {"/media/cd", "/media/cd/docs/sub"},
        {"/", "/docs/sub"},
    };
    for (const auto& tc : cases) {
        Catalog c = sample(tc.root);
        EXPECT_EQ(c.folderPath(0), tc.root);
        // A root that already ends in its separator gets none added, and sub-folders use the
        // root's separator, backslash for D: and slash for paths starting with /.
        EXPECT_EQ(c.folderPath(2), tc.expectedSub) << tc.root;
    }
}

TEST(CatalogModel, FilesOfAFolderMustBeAddedInOneRun)
{
    Catalog c;
    auto r = c.addFolder(kNoFolder, "D:");
    auto a = c.addFolder(r, "a");
    c.addFile(r, 1, 0, "x");
    c.addFile(a, 1, 0, "y");
    // r's run of files ended when a was given one, so adding to r again throws.
    EXPECT_THROW(c.addFile(r, 1, 0, "z"), std::logic_error);
    // A batch built elsewhere (as a scanner does while it walks sub-folders) is fine.
    auto b = c.addFolder(r, "b");
    CatalogFileRecord recs[] = {c.makeRecord(1, 0, "p"), c.makeRecord(2, 0, "q")};
    // appendFiles adds records made with makeRecord to b in one run.
    c.appendFiles(b, recs);
    ASSERT_EQ(c.filesOf(b).size(), 2u);
    EXPECT_EQ(c.filesOf(b)[1].name(), "q");
    EXPECT_EQ(c.filesOf(r).size(), 1u);
}

TEST(CatalogModel, SortTreeOrdersFoldersAndKeepsFileOrder)
{
    Catalog c;
    auto r = c.addFolder(kNoFolder, "D:");
    c.addFolder(r, "zeta");
    auto b = c.addFolder(r, "Beta");
    c.addFolder(r, "alpha");
    c.addFile(b, 1, 0, "z.txt");
    c.addFile(b, 1, 0, "a.txt");
    c.addFolder(kNoFolder, "C:");
    c.sortTree();
    // C locale: byte order, so upper case first.
    std::vector<std::string> order;
    for (auto n : c.treeOrder())
        order.emplace_back(c.folder(n).name());
    // Roots are sorted too, while the file order inside Beta is not.
    EXPECT_EQ(order, (std::vector<std::string>{"C:", "D:", "Beta", "alpha", "zeta"}));
    // row follows the sorted position: Beta is first among D:'s children.
    EXPECT_EQ(c.folder(b).row, 0u);
    EXPECT_EQ(c.filesOf(b)[0].name(), "z.txt");
}

TEST(CatalogModel, ManyNamesShareFewAllocations)
{
    Catalog c;
    auto r = c.addFolder(kNoFolder, "D:");
    for (int i = 0; i < 100000; ++i)
        c.addFile(r, i, 0, "file-name-" + std::to_string(i) + ".dat");
    EXPECT_EQ(c.filesOf(r)[99999].name(), "file-name-99999.dat");
    // About 1.9 million bytes of name text for 100,000 names must take under 4 MiB of allocations.
    EXPECT_LT(c.names().bytesAllocated(), 4u * 1024 * 1024);
}
