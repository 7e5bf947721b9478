/*
 * Checks that ocat fails only the reads that need a hidden shared library, and that it names the
 * library and its Debian package when it does. ocat is run through /usr/bin/env with a preloaded
 * module that makes the listed sonames fail to load. run builds the fixtures with external tools.
 * ocatWithout puts the environment settings and the binary in front of ocat's arguments, and
 * cannotLoad builds the expected end of the error message. A table of cases is run in turn against
 * a fresh output path. After that, the catalogue commands are run with every library hidden.
 */
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include "DiscLibraryNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace ocat;

namespace {

// Builds fixtures. An ASSERT_* in a void helper only returns from the helper, so a missing tool or
// a nonzero exit marks the test failed while the caller carries on.
void run(const std::string& program, const std::vector<std::string>& args)
{
    ASSERT_TRUE(std::filesystem::exists(program)) << program << " is needed (scripts/install-deps.sh)";
    auto r = test::runProcess(program, args);
    ASSERT_EQ(r.exitCode, 0) << program << ": " << r.err;
}

// ocat on a machine where the named libraries (sonames, colon-separated)
// cannot be loaded.
test::ProcessResult ocatWithout(const std::string& hidden, std::vector<std::string> args)
{
    // Sanitizer builds: the preloaded module comes before their run time.
    std::string asanOptions = "ASAN_OPTIONS=verify_asan_link_order=0";
    // Any ASAN_OPTIONS the caller already set are appended after the link-order override, so both
    // reach the sanitizer run time.
    if (const char* given = std::getenv("ASAN_OPTIONS"))
        asanOptions += std::string(":") + given;
    std::vector<std::string> env{std::string("LD_PRELOAD=") + OCAT_HIDE_LIBRARIES,
                                 "OCAT_HIDDEN_LIBRARIES=" + hidden, asanOptions, OCAT_BINARY};
    // env takes the NAME=VALUE words first and then the program, so the settings and OCAT_BINARY
    // go in front of ocat's own arguments. For example, {"scan", iso} becomes env LD_PRELOAD=…
    // OCAT_HIDDEN_LIBRARIES=… ASAN_OPTIONS=… ocat scan iso.
    args.insert(args.begin(), env.begin(), env.end());
    return test::runProcess("/usr/bin/env", args);
}

// The soname appears twice, once as the subject and once inside the loader-style reason, and the
// message ends with a newline because it is compared with the whole stderr.
std::string cannotLoad(const char* soname, const char* package)
{
    return std::string(soname) + " cannot be loaded (" + soname +
           ": cannot open shared object file: hidden by the test); install the Debian package " +
           package + "\n";
}

} // namespace

// The image and archive libraries are loaded only when an image is read or
// archives are listed: without one of them that read fails with a message
// naming it and its package, writes nothing, and every other read works.
TEST(MissingLibraries, OnlyTheReadsThatNeedThemFailAndSayWhatToInstall)
{
    test::TempDir dir;
    dir.write("src/readme.txt", "hello");
    dir.write("contents/inner.txt", "packed");
    // pack.zip placed inside src gives the folder and both images two entries, readme.txt and
    // pack.zip, which is the "2 files" that the cases expected to succeed look for.
    run("/usr/bin/bsdtar", {"-a", "-cf", dir.file("src/pack.zip"), "-C", dir.file("contents"), "inner.txt"});
    const std::string iso = dir.file("disc.iso"), bridge = dir.file("bridge.iso");
    // iso is plain ISO 9660 with Rock Ridge and Joliet, while bridge also carries UDF, which is
    // why the case table expects libudfread to be needed for it.
    run("/usr/bin/xorriso", {"-as", "mkisofs", "-quiet", "-R", "-J", "-o", iso, dir.file("src")});
    run("/usr/bin/genisoimage", {"-quiet", "-udf", "-R", "-J", "-o", bridge, dir.file("src")});
    const std::string folder = dir.file("src");
    // All four sonames joined by colons, the list form that ocatWithout passes in
    // OCAT_HIDDEN_LIBRARIES.
    const std::string all = std::string(OCAT_LIBCDIO_SONAME) + ":" + OCAT_LIBISO9660_SONAME + ":" +
                            OCAT_LIBUDFREAD_SONAME + ":" + OCAT_LIBARCHIVE_SONAME;

    struct Case {
        const char* what;
        std::string hidden;
        std::vector<std::string> args; // "-o OUT" is added
        std::string error;              // empty: the read works
    };
    const std::string imageError = "ocat: Cannot read image ";
    const std::string archivesError = "ocat: Cannot list archives: ";
    // Each failing row expects the complete stderr: the read's prefix, the image path for images,
    // then cannotLoad's text. The last three rows hide only libraries the read does not use, so
    // they must succeed; the ISO row shows that a plain ISO scan needs neither libudfread nor
    // libarchive.
    const Case cases[] = {
        {"ISO image without libiso9660", OCAT_LIBISO9660_SONAME, {"scan", iso},
         imageError + iso + ": " + cannotLoad(OCAT_LIBISO9660_SONAME, OCAT_LIBISO9660_PACKAGE)},
        {"ISO image without libcdio", OCAT_LIBCDIO_SONAME, {"scan", iso},
         imageError + iso + ": " + cannotLoad(OCAT_LIBCDIO_SONAME, OCAT_LIBCDIO_PACKAGE)},
        {"UDF image without libudfread", OCAT_LIBUDFREAD_SONAME, {"scan", bridge},
         imageError + bridge + ": " + cannotLoad(OCAT_LIBUDFREAD_SONAME, OCAT_LIBUDFREAD_PACKAGE)},
        {"archives in a folder without libarchive", OCAT_LIBARCHIVE_SONAME,
         {"scan", "--archives", folder},
         archivesError + cannotLoad(OCAT_LIBARCHIVE_SONAME, OCAT_LIBARCHIVE_PACKAGE)},
        {"archives in an image without libarchive", OCAT_LIBARCHIVE_SONAME,
         {"scan", "--archives", iso},
         archivesError + cannotLoad(OCAT_LIBARCHIVE_SONAME, OCAT_LIBARCHIVE_PACKAGE)},
        {"folder without any of them", all, {"scan", folder}, ""},
        {"ISO image without libudfread and libarchive",
         std::string(OCAT_LIBUDFREAD_SONAME) + ":" + OCAT_LIBARCHIVE_SONAME, {"scan", iso}, ""},
        {"UDF image without libarchive", OCAT_LIBARCHIVE_SONAME, {"scan", bridge}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.file("out.cdc");
        // The output is removed before every case, so a file left by an earlier successful case
        // cannot satisfy a failing case's check that nothing was written.
        std::filesystem::remove(out);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out});
        auto r = ocatWithout(c.hidden, args);
        if (c.error.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(r.err.find("2 files"), std::string::npos) << r.err;
            EXPECT_TRUE(std::filesystem::exists(out));
        } else {
            // A failing read must exit with 1, print exactly the expected message and nothing
            // more, and leave no output file.
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, c.error);
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }

    // The catalogue commands never need them.
    run(OCAT_BINARY, {"scan", folder, "-o", dir.file("plain.cdc")});
    // plain.cdc was written with every library available; info, list and search then each run with
    // all four hidden, and only a zero exit is required.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", dir.file("plain.cdc")},
          {"list", dir.file("plain.cdc")},
          {"search", "readme", dir.file("plain.cdc")}}) {
        auto r = ocatWithout(all, args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
    }
}
