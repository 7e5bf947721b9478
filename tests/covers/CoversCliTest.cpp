#include "support/CatalogBuilder.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace ocat;
using test::CdcBytes;

namespace {

test::ProcessResult ocatRun(const std::vector<std::string>& args)
{
    return test::runProcess(OCAT_BINARY, args);
}

// One page of a PDF as grey pixels, rendered by poppler at 100 dpi so that
// inches read as hundreds of pixels.
struct Page {
    int width = 0;
    int height = 0;
    std::string pixels;
    int at(int x, int y) const
    {
        return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y * width + x)]);
    }
    // Dark within one pixel of (x, y): thin lines land on either side of a pixel edge.
    bool markNear(int x, int y) const
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (at(x + dx, y + dy) < 128)
                    return true;
        return false;
    }
    bool blankAround(int x, int y) const { return !markNear(x, y); }
};

Page renderPage(const std::string& pdf, int page, const std::string& prefix)
{
    auto r = test::runProcess("/usr/bin/pdftoppm", {"-r", "100", "-gray", "-f", std::to_string(page),
                                                    "-l", std::to_string(page), "-singlefile", pdf,
                                                    prefix});
    EXPECT_EQ(r.exitCode, 0) << "pdftoppm (poppler-utils) is needed: " << r.err;
    std::istringstream in(test::readFile(prefix + ".pgm"));
    std::string magic;
    int maxValue = 0;
    Page p;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get();
    p.pixels.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(magic, "P5");
    EXPECT_EQ(p.pixels.size(), static_cast<std::size_t>(p.width * p.height));
    return p;
}

std::string pageText(const std::string& pdf, int page)
{
    auto r = test::runProcess("/usr/bin/pdftotext", {"-f", std::to_string(page), "-l",
                                                     std::to_string(page), pdf, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::string sampleCatalog(const test::TempDir& dir)
{
    return dir.write("disc.cdc", CdcBytes("Holiday 2026", 6)
                                     .folder(0, "D:")
                                     .file(0, "readme.txt", 10, 0)
                                     .folder(1, "photos")
                                     .file(1, "beach.jpg", 3000000000.0, 0)
                                     .folder(1, "music")
                                     .file(1, "song.mp3", 1234, 0)
                                     .bytes());
}

} // namespace

TEST(OcatCovers, TwoLandscapePagesWithTheirMarks)
{
    test::TempDir dir;
    const std::string cdc = sampleCatalog(dir);
    const std::string pdf = dir.file("covers.pdf");
    auto r = ocatRun({"covers", cdc, "-o", pdf, "--back-text", "folders"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    const Page front = renderPage(pdf, 1, dir.file("front"));
    EXPECT_EQ(front.width, 1170); // A4 landscape, 842 x 595 points
    EXPECT_EQ(front.height, 827);
    // Insert 0.5 in from the page corner: edges at x 50 and 1000, y 50 and 520.
    EXPECT_TRUE(front.markNear(50, 300));
    EXPECT_TRUE(front.markNear(1000, 300));
    EXPECT_TRUE(front.markNear(300, 50));
    EXPECT_TRUE(front.markNear(300, 520));
    // Crop marks in the margin stop 0.1 in short of the insert; the fold mark at 5.25 in.
    for (int x : {50, 525, 1000}) {
        EXPECT_TRUE(front.markNear(x, 20)) << x;
        EXPECT_TRUE(front.blankAround(x, 45)) << x;
        EXPECT_TRUE(front.markNear(x, 550)) << x;
    }
    EXPECT_TRUE(front.markNear(20, 50));
    EXPECT_TRUE(front.blankAround(45, 50));
    EXPECT_TRUE(front.blankAround(200, 20)); // no mark elsewhere in the margin
    EXPECT_TRUE(front.blankAround(300, 700)); // nothing below the page's 5.7 in

    const Page back = renderPage(pdf, 2, dir.file("back"));
    EXPECT_EQ(back.width, 1170);
    // Back insert 5.875 in wide: edges at 50 and 637, spine folds at 75 and 612.
    for (int x : {50, 75, 612, 637})
        EXPECT_TRUE(back.markNear(x, 20)) << x;
    EXPECT_TRUE(back.markNear(637, 300));
    EXPECT_TRUE(back.blankAround(800, 300));
    EXPECT_TRUE(back.markNear(300, 512));

    // Front: title and the top-level folders with their sizes (64-bit totals).
    const std::string frontText = pageText(pdf, 1);
    EXPECT_NE(frontText.find("Holiday 2026"), std::string::npos) << frontText;
    EXPECT_NE(frontText.find("3,000,000,000"), std::string::npos) << frontText;
    EXPECT_NE(frontText.find("\\photos"), std::string::npos) << frontText;
    // Back: every folder, and the title only on the spines.
    const std::string backText = pageText(pdf, 2);
    EXPECT_NE(backText.find("music"), std::string::npos) << backText;
    EXPECT_EQ(backText.find("3,000,000,000"), std::string::npos) << backText;
}

TEST(OcatCovers, OptionsReachThePages)
{
    test::TempDir dir;
    const std::string cdc = sampleCatalog(dir);
    const std::string pdf = dir.file("covers.pdf");
    // The shared spellings: --output for -o, "=" for a long option's value.
    auto r = ocatRun({"covers", cdc, "--output=" + pdf, "--paper", "letter", "--title=Both",
                      "--back-title", "Spine", "--front-text", "files", "--body-size", "10"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Page front = renderPage(pdf, 1, dir.file("front"));
    EXPECT_EQ(front.width, 1100); // letter landscape
    EXPECT_EQ(front.height, 850);
    const std::string frontText = pageText(pdf, 1);
    EXPECT_NE(frontText.find("Both"), std::string::npos);
    EXPECT_NE(frontText.find("beach.jpg"), std::string::npos);
    const std::string backText = pageText(pdf, 2);
    EXPECT_NE(backText.find("Spine"), std::string::npos);
    EXPECT_EQ(backText.find("Both"), std::string::npos);
}

TEST(OcatCovers, ErrorsLeaveNoFileBehind)
{
    test::TempDir dir;
    const std::string cdc = sampleCatalog(dir);

    const std::string missing = dir.file("gone.cdc");
    auto r = ocatRun({"covers", missing, "-o", dir.file("a.pdf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("ocat: Cannot open file " + missing), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.pdf")));

    const std::string unwritable = dir.file("no/such/folder/a.pdf");
    r = ocatRun({"covers", cdc, "-o", unwritable});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("ocat: "), std::string::npos);
    EXPECT_NE(r.err.find(unwritable), std::string::npos) << r.err;

    // A damaged catalogue still gives covers of what could be read, and exit 1.
    const std::string cut = dir.write("cut.cdc", CdcBytes("Cut", 5).folder(0, "D:").bytes());
    r = ocatRun({"covers", cut, "-o", dir.file("cut.pdf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("warning"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.file("cut.pdf")));

    // Usage errors come from ocat itself.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"covers", cdc},
             {"covers", cdc, "-o", dir.file("b.pdf"), "--front-text", "everything"},
             {"covers", cdc, "-o", dir.file("b.pdf"), "--body-size", "0"},
             {"covers", cdc, "-o", dir.file("b.pdf"), "--paper"},
             {"covers", "-o", dir.file("b.pdf")}}) {
        r = ocatRun(args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_NE(r.err.find("usage: ocat covers"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.pdf")));
}
