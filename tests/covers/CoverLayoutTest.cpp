#include "covers/CoverLayout.h"

#include <gtest/gtest.h>

using namespace ocat;

namespace {

std::string sp(std::size_t n) { return std::string(n, ' '); }

BodyGrid grid(long long chars, long long lines) { return {chars, lines}; }

// A root "C:" and the given top-level folders, each holding the given files.
Catalog flatCatalog(const std::vector<std::string>& folders)
{
    Catalog c;
    std::uint32_t root = c.addFolder(kNoFolder, "C:");
    for (const auto& f : folders)
        c.addFolder(root, f);
    return c;
}

} // namespace

TEST(CoverColumns, HundredFoldersInSixtyTwoByForty)
{
    std::vector<std::string> names{"alpha"};
    for (int i = 2; i < 100; ++i)
        names.push_back("folder" + std::to_string(i));
    Catalog c = flatCatalog(names); // 100 nodes with the root
    auto lines = buildBodyLines(c, BodyTextMode::AllFolders, grid(62, 40), LocaleSeparators{});

    ASSERT_EQ(lines.size(), 34u);
    // Every column but the last is padded to 20; the last is the name alone.
    EXPECT_EQ(lines[0], "C:" + sp(18) + "alpha" + sp(15) + "folder2");
    // 100 = 33 full rows + one name, in the first column's padded form.
    EXPECT_EQ(lines[33], "folder99" + sp(12));
}

TEST(CoverColumns, ShapesByItemCount)
{
    struct Case {
        const char* what;
        std::vector<std::string> items; // after the root "C:"
        BodyGrid grid;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"exact multiple: last row full", {"a", "b", "c", "d", "e"}, grid(10, 3),
         {"C:   a", "b    c", "d    e"}},
        {"one column: each item shortened to the line", {"abcdefghijkl"}, grid(10, 2),
         {"C:", "ab...hijkl"}},
        {"one more than the lines: two columns of half width", {"abcdefghijkl", "b"}, grid(20, 2),
         {"C:" + sp(8) + "ab...hijkl", "b" + sp(9)}},
        {"a name longer than its column keeps no padding", {"abc", "x"}, grid(4, 1),
         {"......x"}},
        {"no line fits: one column", {"a", "abcdefghijkl"}, grid(10, 0),
         {"C:", "a", "ab...hijkl"}},
        {"negative lines: one column", {"a"}, grid(10, -5), {"C:", "a"}},
    };
    for (const Case& k : cases) {
        Catalog c = flatCatalog(k.items);
        EXPECT_EQ(buildBodyLines(c, BodyTextMode::AllFolders, k.grid, LocaleSeparators{}),
                  k.expected)
            << k.what;
    }
}

TEST(CoverColumns, RootOnlyAndNoFiles)
{
    Catalog c = flatCatalog({});
    EXPECT_EQ(buildBodyLines(c, BodyTextMode::AllFolders, grid(40, 10), LocaleSeparators{}),
              std::vector<std::string>{"C:"});
    EXPECT_TRUE(buildBodyLines(c, BodyTextMode::RootFolders, grid(40, 10), {}).empty());
    EXPECT_TRUE(buildBodyLines(c, BodyTextMode::AllFiles, grid(40, 10), {}).empty());
    EXPECT_TRUE(buildBodyLines(c, BodyTextMode::NoText, grid(40, 10), {}).empty());
}

TEST(CoverColumns, AllFilesInTreeOrder)
{
    Catalog c;
    auto root = c.addFolder(kNoFolder, "C:");
    c.addFile(root, 1, 0, "r.txt");
    auto a = c.addFolder(root, "A");
    auto b = c.addFolder(a, "B");
    c.addFile(b, 1, 0, "b2");
    c.addFile(b, 1, 0, "b1"); // stored order, not sorted
    auto z = c.addFolder(root, "Z");
    c.addFile(z, 1, 0, "z");
    c.addFile(a, 1, 0, "a"); // a folder's files may come after its subfolders' files

    auto lines = buildBodyLines(c, BodyTextMode::AllFiles, grid(20, 10), LocaleSeparators{});
    EXPECT_EQ(lines, (std::vector<std::string>{"r.txt", "a", "b2", "b1", "z"}));
}

TEST(CoverRootFolders, SizeFlushRightNameCutFromTheStart)
{
    Catalog c;
    auto root = c.addFolder(kNoFolder, "C:");
    c.addFile(root, 999, 0, "not counted");
    auto docs = c.addFolder(root, "docs");
    c.addFile(docs, 1234567, 0, "a");
    auto sub = c.addFolder(docs, "sub"); // a deeper folder gives no line of its own
    c.addFile(sub, 1000, 0, "b");
    c.addFolder(root, "empty");
    auto big = c.addFolder(root, "video");
    c.addFile(big, 3000000000.0, 0, "dvd.vob"); // beyond 32 bits
    c.addFile(big, 2000000000.0, 0, "dvd2.vob");

    auto lines = buildBodyLines(c, BodyTextMode::RootFolders, grid(20, 10), LocaleSeparators{});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "\\docs      1,235,567", // gap > 0: exactly 20 characters
                         "\\empty             0",
                         "\\video 5,000,000,000", // gap 0: nothing removed
                     }));

    // gap -3: "\vi" goes, backslash first; a size wider than the line stands alone.
    lines = buildBodyLines(c, BodyTextMode::RootFolders, grid(17, 10), LocaleSeparators{});
    EXPECT_EQ(lines[2], "deo 5,000,000,000");
    lines = buildBodyLines(c, BodyTextMode::RootFolders, grid(15, 10), LocaleSeparators{});
    EXPECT_EQ(lines[0], "\\docs 1,235,567");
    lines = buildBodyLines(c, BodyTextMode::RootFolders, grid(5, 10), LocaleSeparators{});
    EXPECT_EQ(lines[0], "1,235,567");
    EXPECT_EQ(lines[2], "5,000,000,000");
}

TEST(CoverRootFolders, NamesOfEitherEncodingJoinAsUtf8)
{
    Catalog c;
    auto root = c.addFolder(kNoFolder, "C:");
    c.addFolder(root, "\xE9t\xE9"); // Windows-1252 bytes
    c.addFolder(root, "été");
    auto lines = buildBodyLines(c, BodyTextMode::RootFolders, grid(8, 10), LocaleSeparators{});
    // Characters, not bytes, decide the padding.
    EXPECT_EQ(lines, (std::vector<std::string>{"\\été   0", "\\été   0"}));
}

TEST(CoverGrid, FrontAndBackFromTheFrame)
{
    // 100 dpi, zoom 1: front line 4.65 in = 465 px, back line 5.275 in = 527.5 px.
    CoverFrame f = CoverFrame::at(0, 0, 100, 100, 1);
    BodyGrid front = frontBodyGrid(f, 80, 10, 20);
    EXPECT_EQ(front.charsPerLine, 46);
    EXPECT_EQ(front.linesAvailable, (930 - 80) / 20);
    BodyGrid back = backBodyGrid(f, 10, 20);
    EXPECT_EQ(back.charsPerLine, 52);
    EXPECT_EQ(back.linesAvailable, 22); // 457.5 / 20
    // A font that measures nothing still gives a grid rather than a division by zero.
    EXPECT_EQ(backBodyGrid(f, 0, 0).charsPerLine, 527);
}

TEST(CoverGrid, PreviewPositionDoesNotChangeTheLayout)
{
    // The same page drawn lower in the preview window keeps its line count.
    CoverFrame paper = CoverFrame::at(0, 0, 96, 96, 0.5);
    CoverFrame shifted = CoverFrame::at(37, 250, 96, 96, 0.5);
    const int y0 = 40;
    EXPECT_EQ(frontBodyGrid(paper, y0, 5, 9).linesAvailable,
              frontBodyGrid(shifted, y0 + 250, 5, 9).linesAvailable);
}

TEST(CoverFrame, TruncatesTowardZero)
{
    CoverFrame f = CoverFrame::at(-10.5, 3.9, 96, 96, 1);
    EXPECT_EQ(f.x(0), -10);
    EXPECT_EQ(f.x(0.5), 37);  // 37.5
    EXPECT_EQ(f.y(0.5), 51);  // 51.9
}
