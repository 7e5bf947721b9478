/*
 * Checks that RecordReader reads catalogue records the same way from memory, from regular files
 * read in blocks of several sizes, and from pipes. It also checks that a short or cut file is
 * flagged as damaged with a message saying how far it got, and that an oversized description
 * length allocates only what the file holds. Directories, FIFOs and devices are refused unless
 * streams are allowed, and an allocation failure becomes a typed error. Every reader here is
 * driven the same way: readHeader first, then next until it returns false, then damaged().
 */
#include "catalog/CatalogFile.h"
#include "catalog/RecordReader.h"
#include "support/CatalogBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ocat;
using test::CdcBytes;
using test::le32;

namespace {

// One record reduced to comparable values; the defaulted == lets whole vectors be compared in
// EXPECT_EQ, and the name is copied into a std::string so each entry stays usable after the next
// call to next().
struct Seen {
    unsigned kind;
    std::uint32_t depth;
    bool placed;
    std::string name;
    bool operator==(const Seen&) const = default;
};

// If readHeader fails no record is read and the result is empty, but damaged() is still reported,
// so a cut header shows up as damage rather than as an empty catalogue.
std::vector<Seen> readAll(RecordReader& in, bool* damaged = nullptr)
{
    std::vector<Seen> out;
    if (in.readHeader(nullptr)) {
        CatalogRecord r;
        while (in.next(r))
            out.push_back({r.kind, r.depth, r.placed, std::string(r.name)});
    }
    if (damaged)
        *damaged = in.damaged();
    return out;
}

// Allows pipes and FIFOs as well as regular files, which the pipe test needs because a pipe path
// is not a regular file.
OpenedCatalogFile openStream(const std::string& path)
{
    return openCatalogFile(path, CatalogInput::RegularFileOrStream);
}

// Kills the test instead of letting it hang when an open or read blocks.
struct HangGuard {
    // After 20 seconds SIGALRM's default action ends the whole process, so a blocked open or read
    // fails the run instead of hanging it; the destructor cancels the pending alarm.
    HangGuard() { ::alarm(20); }
    ~HangGuard() { ::alarm(0); }
};

} // namespace

// Each case lists (kind, level) pairs written as records, with kind 0 as the folders here, and the
// depth and placed flag the reader must report for each record in turn.
TEST(RecordReader, PlacesFoldersAsLoadingDoes)
{
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, unsigned>> kindLevel;
        std::vector<std::uint32_t> depths;
        std::vector<bool> placed;
    };
    const Case cases[] = {
        {"0 1 2 1: back under the root", {{0, 0}, {0, 1}, {0, 2}, {0, 1}}, {0, 1, 2, 1},
         {true, true, true, true}},
        {"jumps nest one deeper", {{0, 0}, {0, 3}, {0, 9}, {0, 2}}, {0, 1, 2, 2},
         {true, true, true, true}},
        {"a second level 0 is a root", {{0, 0}, {0, 1}, {0, 0}}, {0, 1, 0}, {true, true, true}},
        {"first folder is a root whatever its level", {{0, 5}, {0, 5}, {0, 6}}, {0, 1, 2},
         {true, true, true}},
        {"files follow their folder", {{1, 0}, {0, 0}, {1, 7}, {0, 4}, {1, 0}, {2, 0}},
         {0, 0, 0, 1, 1, 1}, {false, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        // The record count in the header equals the records written, so no case may end up
        // damaged.
        CdcBytes bytes("", static_cast<std::uint32_t>(c.kindLevel.size()));
        for (auto [kind, level] : c.kindLevel)
            bytes.record(static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(level), "n");
        RecordReader in(bytes.bytes().data(), bytes.bytes().size());
        std::vector<Seen> seen = readAll(in);
        ASSERT_EQ(seen.size(), c.depths.size()) << c.what;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].depth, c.depths[i]) << c.what << " record " << i;
            EXPECT_EQ(seen[i].placed, c.placed[i]) << c.what << " record " << i;
        }
        EXPECT_FALSE(in.damaged());
    }
}

// Small blocks make every record cross a refill; a pipe delivers the bytes
// in pieces. Both must read what memory reads, and stop at the same place
// when the data is cut.
TEST(RecordReader, FileAndPipeReadWhatMemoryReads)
{
    // A 3000-byte description and 400 records: 100 folders, each followed by 3 files whose names
    // run from 40 to 254 characters, so the record lengths vary.
    CdcBytes bytes(std::string(3000, 'd'), 400);
    for (int i = 0; i < 100; ++i) {
        bytes.folder(static_cast<std::uint8_t>(i % 7), "folder" + std::to_string(i));
        for (int k = 0; k < 3; ++k)
            bytes.file(static_cast<std::uint8_t>(i % 7), std::string(40 + (i * 37 + k) % 215, 'f'),
                       i, k);
    }
    test::TempDir dir;
    // Three lengths: the whole file, the file missing its last 100 bytes (a cut inside the
    // records), and 3003 bytes, which ends inside the description because its 4-byte length plus
    // 3000 bytes end at 3004.
    for (std::size_t cut : {bytes.bytes().size(), bytes.bytes().size() - 100, std::size_t{3003}}) {
        const std::string data = bytes.bytes().substr(0, cut);
        bool memoryDamaged = false;
        RecordReader memory(data.data(), data.size());
        std::vector<Seen> expected = readAll(memory, &memoryDamaged);
        // Memory is the reference, and it is damaged exactly when bytes were cut.
        EXPECT_EQ(memoryDamaged, cut != bytes.bytes().size());

        std::string path = dir.write("c.cdc", data);
        // With 300-byte blocks many records are longer than a block, so one record can span
        // several refills.
        for (std::size_t block : {std::size_t{300}, std::size_t{4096}, RecordReader::kDefaultBlock}) {
            bool damaged = false;
            RecordReader file(openCatalogFile(path, CatalogInput::RegularFile), block);
            EXPECT_EQ(readAll(file, &damaged), expected) << "block " << block << " cut " << cut;
            EXPECT_EQ(damaged, memoryDamaged);
        }

        // Opening and reading the pipe can block, so the guard covers the rest of this iteration.
        HangGuard guard;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The writer runs on its own thread because writes block once the pipe's buffer is full
        // until the reader drains it; 777-byte pieces never line up with the 300-byte blocks, and
        // closing the write end gives the reader end of file.
        std::thread writer([&] {
            for (std::size_t at = 0; at < data.size(); at += 777) {
                std::size_t n = std::min<std::size_t>(777, data.size() - at);
                if (::write(fds[1], data.data() + at, n) != static_cast<ssize_t>(n))
                    break;
            }
            ::close(fds[1]);
        });
        std::string description;
        // Opening the /proc/self/fd path gives the reader its own descriptor, so the test's read
        // end can be closed at once.
        RecordReader pipe(openStream("/proc/self/fd/" + std::to_string(fds[0])), 300);
        ::close(fds[0]);
        // Only when more than 3004 bytes arrived is the whole description present, so only then
        // can the header be read.
        if (cut > 3004) {
            ASSERT_TRUE(pipe.readHeader(&description));
            EXPECT_EQ(description, std::string(3000, 'd'));
            std::vector<Seen> seen;
            CatalogRecord r;
            while (pipe.next(r))
                seen.push_back({r.kind, r.depth, r.placed, std::string(r.name)});
            EXPECT_EQ(seen, expected);
        } else {
            EXPECT_FALSE(pipe.readHeader(&description));
        }
        EXPECT_EQ(pipe.damaged(), memoryDamaged);
        // The writer has finished once its end is closed and read to the end, so the join does not
        // wait.
        writer.join();
    }
}

// The header promises 5 records, but only a folder and one file follow.
TEST(RecordReader, DamageMessagesSayHowFarTheFileWent)
{
    test::TempDir dir;
    std::string cut = dir.write("cut.cdc", CdcBytes("", 5).folder(0, "D:").file(0, "a", 1, 2).bytes());
    Catalog c;
    IoResult r = loadCatalog(cut, c);
    EXPECT_EQ(r.status, IoResult::Status::Damaged);
    EXPECT_EQ(r.message, "The catalogue " + cut + " is damaged: it ends after 2 of 5 records.");
    // Records read before the damage stay in the catalogue.
    EXPECT_EQ(c.files().size(), 1u);

    // A description length of 10 with only 5 bytes after it, so the file ends before the record
    // count.
    std::string header = dir.write("header.cdc", le32(10) + "short");
    r = loadCatalog(header, c);
    EXPECT_EQ(r.status, IoResult::Status::Damaged);
    EXPECT_EQ(r.message,
              "The catalogue " + header + " is damaged: it ends before its record count.");
}

// A description length the file cannot hold allocates no more than the file.
TEST(RecordReader, DescriptionIsBoundedByTheFile)
{
    test::TempDir dir;
    // The length field claims nearly 4 GiB, but only 5000 bytes follow.
    std::string path = dir.write("long.cdc", le32(0xFFFFFFF0u) + std::string(5000, 'x'));
    std::string description;
    RecordReader in(openCatalogFile(path, CatalogInput::RegularFile));
    EXPECT_FALSE(in.readHeader(&description));
    EXPECT_EQ(description, std::string(5000, 'x'));
    // The capacity stays near the 5000 bytes actually read, so the buffer grew with the data
    // rather than being reserved at the claimed length.
    EXPECT_LT(description.capacity(), 64u * 1024);
    EXPECT_TRUE(in.damaged());
}

// Without the guard, opening the FIFO for reading with no writer could block for good.
TEST(RecordReader, OnlyRegularFilesAndPipesAreOpened)
{
    HangGuard guard;
    test::TempDir dir;
    std::string good = dir.write("good.cdc", CdcBytes("", 1).folder(0, "D:").bytes());
    std::string fifo = dir.file("fifo.cdc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string missing = dir.file("missing.cdc");

    EXPECT_EQ(checkCatalogFile(good), "");
    EXPECT_EQ(checkCatalogFile(missing), "Cannot open file " + missing);
    for (const std::string& odd : {dir.path(), fifo, std::string("/dev/null"),
                                   std::string("/dev/urandom")}) {
        EXPECT_EQ(checkCatalogFile(odd), "Cannot open file " + odd + ": not a regular file");
        Catalog c;
        IoResult r = loadCatalog(odd, c);
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.message, "Cannot open file " + odd + ": not a regular file");
    }

    // Where pipes are read, a FIFO nobody writes to reads as empty at once:
    // a damaged catalogue, not a hang. Devices stay refused.
    Catalog c;
    // With streams allowed the FIFO is accepted and read as empty, which makes the catalogue
    // damaged.
    IoResult r = loadCatalog(fifo, c, nullptr, CatalogInput::RegularFileOrStream);
    EXPECT_EQ(r.status, IoResult::Status::Damaged);
    r = loadCatalog("/dev/urandom", c, nullptr, CatalogInput::RegularFileOrStream);
    EXPECT_TRUE(r.failed());
    // The same Catalog still loads a good file after the failed loads.
    EXPECT_EQ(loadCatalog(good, c).status, IoResult::Status::Ok);
}

// Address sanitizer reserves terabytes of address space: no limit works there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OCAT_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC signals the sanitizer with __SANITIZE_ADDRESS__, Clang through __has_feature, so both set
// the same flag.
#define OCAT_ADDRESS_SANITIZER 1
#endif
#ifndef OCAT_ADDRESS_SANITIZER
// Under a memory limit a file of millions of empty folder records (what a
// sparse file of zeros holds) fails to load with the typed message instead
// of aborting; a real catalogue still loads under the same limit.
TEST(RecordReader, AllocationFailureIsNotEnoughMemory)
{
    test::TempDir dir;
    std::string big = dir.file("zeros.cdc");
    {
        int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // A description length of 0 and a record count of 0xFFFFFFFF, followed only by zero bytes.
        std::string head = le32(0) + le32(0xFFFFFFFFu);
        ASSERT_EQ(::write(fd, head.data(), head.size()), 8);
        // 2560 << 20 bytes is 2.5 GiB; the extended part holds no data blocks and reads as zeros.
        ASSERT_EQ(::ftruncate(fd, off_t{2560} << 20), 0); // 2.5 GiB, sparse
        ::close(fd);
    }
    CdcBytes small("ok", 2001);
    small.folder(0, "D:");
    for (int i = 0; i < 2000; ++i)
        small.file(0, "file" + std::to_string(i), i, 0);
    std::string good = dir.write("good.cdc", small.bytes());

    // The address-space limit is set only in a forked child, so the test process keeps its own
    // limits.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{std::size_t{768} << 20, std::size_t{768} << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        Catalog c;
        IoResult r = loadCatalog(big, c);
        // The load must fail with exactly this message and leave the catalogue empty, with no
        // partial content kept.
        bool refused = r.failed() && r.message == "Not enough memory to load " + big && c.empty();
        // The 2000-file catalogue is loaded into the same Catalog after the refusal, under the
        // same 768 MiB limit.
        bool loaded = loadCatalog(good, c).ok() && c.files().size() == 2000;
        ::_exit(refused && loaded ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child signals its result only through its exit status: 0 when both checks held.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif
