#include "support/CatalogBuilder.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ocat;
using test::CdcBytes;

namespace {
std::string catalogue()
{
    CdcBytes bytes("Disc", 41);
    bytes.folder(0, "/media/cd");
    for (int i = 0; i < 10; ++i) {
        bytes.folder(1, "dir" + std::to_string(i));
        for (int k = 0; k < 3; ++k)
            bytes.file(1, "file" + std::to_string(i) + std::to_string(k) + ".txt", i * 100 + k, 40000);
    }
    return bytes.bytes();
}

// Through bash, for process substitution: <(cat FILE) is a pipe with a writer.
test::ProcessResult shell(const std::string& script)
{
    return test::runProcess("/bin/bash", {"-c", script});
}
} // namespace

TEST(OcatReading, PipesAreReadAsFarAsTheirDataGoes)
{
    test::TempDir dir;
    std::string file = dir.write("c.cdc", catalogue());
    const std::string ocat = OCAT_BINARY;
    for (const char* command : {"info", "list", "search file2"}) {
        auto direct = shell(ocat + " " + command + " '" + file + "'");
        auto piped = shell(ocat + " " + command + " <(cat '" + file + "')");
        ASSERT_EQ(direct.exitCode, 0) << command << direct.err;
        EXPECT_EQ(piped.exitCode, 0) << command << piped.err;
        EXPECT_FALSE(piped.out.empty()) << command;
        // search names the catalogue by its file name, which differs for a pipe
        if (std::string(command) != "search file2")
            EXPECT_EQ(piped.out, direct.out) << command;
        else
            EXPECT_EQ(std::count(piped.out.begin(), piped.out.end(), '\n'), 3) << piped.out;
    }

    // A named FIFO fed by a writer that opened it first: listed in full, the
    // writer never cut off.
    std::string fifo = dir.file("fifo.cdc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto direct = shell(ocat + " list '" + file + "'");
    auto named = shell("cat '" + file + "' > '" + fifo + "' & timeout 20 " + ocat + " list '" +
                       fifo + "'; status=$?; wait $! || echo writer failed >&2; exit $status");
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.err, "");
    EXPECT_EQ(named.out, direct.out);
}

TEST(OcatReading, FifoWithoutWriterAndDevicesDoNotHang)
{
    test::TempDir dir;
    std::string fifo = dir.file("fifo.cdc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string ocat = OCAT_BINARY;
    // timeout turns a hang into exit status 124.
    auto r = shell("timeout 20 " + ocat + " info '" + fifo + "'");
    EXPECT_NE(r.exitCode, 124);
    EXPECT_NE(r.err.find("The catalogue " + fifo + " is damaged"), std::string::npos) << r.err;

    for (const char* device : {"/dev/urandom", "/dev/zero"}) {
        r = shell("timeout 20 " + ocat + " info " + device);
        EXPECT_EQ(r.exitCode, 1) << device;
        EXPECT_EQ(r.err, std::string("ocat: Cannot open file ") + device + ": not a regular file\n");
    }
}
