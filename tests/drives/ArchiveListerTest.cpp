/*
 * Checks that a Scanner given an ArchiveLister catalogues zip, 7z, tar and compressed tar files as
 * folders holding their tree, both on disk and inside disc images. Each archive is made with
 * bsdtar from one fixed tree (makeContents, then makeArchive), and expectContents checks every
 * listed copy against that tree through the name lookups childNamed and fileNamed. Damaged
 * archives, and archives a catalogue cannot store, must stay plain files and be counted in
 * ScanResult::archivesUnlisted. The result must not depend on the number of scan threads, and
 * listBytes drives ArchiveLister::list directly through a ReadAt callback over an in-memory tar.
 */
#include "drives/ArchiveLister.h"
#include "catalog/CatalogFile.h"
#include "catalog/DateTime.h"
#include "drives/ImageReader.h"
#include "drives/Scanner.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/time.h>

using namespace ocat;

namespace {

// Linear search of a folder's children by exact name. It returns kNoFolder when none matches, so
// lookups can be chained and checked once at the end, as expectContents does with inner and then
// deep.
std::uint32_t childNamed(const Catalog& c, std::uint32_t folder, std::string_view name)
{
    for (std::uint32_t child : c.folder(folder).children)
        if (c.folder(child).name() == name)
            return child;
    return kNoFolder;
}

// Returns a pointer into the catalogue's own file records, or nullptr; it stays valid only while c
// is not changed.
const CatalogFileRecord* fileNamed(const Catalog& c, std::uint32_t folder, std::string_view name)
{
    for (const auto& r : c.filesOf(folder))
        if (r.name() == name)
            return &r;
    return nullptr;
}

// args[0] is the program's full path, the rest are its arguments. A failed ASSERT returns from
// this helper only, so the calling test carries on with whatever files exist.
void run(const std::vector<std::string>& args)
{
    ASSERT_TRUE(std::filesystem::exists(args[0])) << args[0] << " is needed (scripts/install-deps.sh)";
    auto r = test::runProcess(args[0], {args.begin() + 1, args.end()});
    ASSERT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
}

// The contents every test archive holds: a file with a known time, a
// nested folder, and a dot-folder that a scan leaves out.
void makeContents(const test::TempDir& dir)
{
    dir.write("contents/top.txt", "hello");
    dir.write("contents/inner/deep/data.bin", std::string(3000, 'd'));
    dir.write("contents/.git/config", "x");
    // Access and modification time are both set to the same whole second; expectContents reads it
    // back in milliseconds, so it expects the same number times 1000.
    timeval t[2] = {{1796651130, 0}, {1796651130, 0}};
    ASSERT_EQ(::utimes(dir.file("contents/top.txt").c_str(), t), 0);
}

// Makes archive path (format chosen by its suffix) from the contents.
void makeArchive(const test::TempDir& dir, const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // "-a" picks format and compression from the suffix of path. "-C" makes the three entries
    // relative, so every archive's top level holds top.txt, inner and .git.
    run({"/usr/bin/bsdtar", "-a", "-cf", path, "-C", dir.file("contents"), "top.txt", "inner", ".git"});
}

// Checks that folder holds the contents as makeContents made them.
void expectContents(const Catalog& c, std::uint32_t folder)
{
    ASSERT_NE(folder, kNoFolder);
    const CatalogFileRecord* top = fileNamed(c, folder, "top.txt");
    ASSERT_TRUE(top);
    // Sizes are doubles in the catalogue; 5 is the length of "hello".
    EXPECT_EQ(top->size, 5.0);
    EXPECT_EQ(unixMillisFromDateTime(top->modified), 1796651130000LL);
    std::uint32_t deep = childNamed(c, childNamed(c, folder, "inner"), "deep");
    ASSERT_NE(deep, kNoFolder);
    const CatalogFileRecord* data = fileNamed(c, deep, "data.bin");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size, 3000.0);
    // .git is stored in every archive, so its absence shows the dot-folder rule also holds inside
    // archives.
    EXPECT_EQ(childNamed(c, folder, ".git"), kNoFolder);
}

} // namespace

TEST(ArchiveLister, ListsArchivesAsFoldersOfTheirTree)
{
    test::TempDir dir;
    makeContents(dir);
    // e.TGZ has an upper-case suffix, so the lister must recognise it whatever its case.
    const std::vector<std::string> names = {"a.zip", "b.7z", "c.tar", "d.tar.gz", "e.TGZ", "f.tar.xz"};
    for (const auto& name : names)
        makeArchive(dir, dir.file("disc/" + name));
    // A plain file next to the archives, which must stay a file.
    dir.write("disc/notes.txt", "plain");

    Catalog c;
    Scanner scanner;
    ArchiveLister lister;
    scanner.setArchiveLister(&lister);
    // "/disc" is the name the root folder gets in the catalogue, not the path that is read.
    ScanResult result = scanner.scan(dir.file("disc"), "/disc", c);
    std::uint32_t root = c.roots()[0];
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        expectContents(c, childNamed(c, root, name));
        // A listed archive becomes a folder only; no file record of the same name is left beside
        // it.
        EXPECT_FALSE(fileNamed(c, root, name));
    }
    EXPECT_TRUE(fileNamed(c, root, "notes.txt"));
    EXPECT_EQ(result.archivesUnlisted, 0u);
    // Worked counts: the root, plus for each archive its own folder, inner and deep (.git left
    // out), gives 1 + 3 × 6 = 19 folders; notes.txt plus top.txt and data.bin per archive gives 1
    // + 2 × 6 = 13 files.
    EXPECT_EQ(result.folders, 1u + 3u * names.size());
    EXPECT_EQ(result.files, 1u + 2u * names.size());

    // Off by default: archives are files.
    Catalog plain;
    Scanner off;
    ScanResult unlisted = off.scan(dir.file("disc"), "/disc", plain);
    // Without a lister no folder appears under the root, and each of the six archives counts as
    // one file: 1 + 6 = 7.
    EXPECT_EQ(plain.folder(plain.roots()[0]).children.size(), 0u);
    EXPECT_EQ(unlisted.files, 1u + names.size());
}

TEST(ArchiveLister, DamagedArchivesStayFilesAndAreCounted)
{
    test::TempDir dir;
    makeContents(dir);
    makeArchive(dir, dir.file("good.zip"));
    std::string zip = test::readFile(dir.file("good.zip"));
    makeArchive(dir, dir.file("good.tar.gz"));
    std::string tgz = test::readFile(dir.file("good.tar.gz"));
    // Cut inside the first entry: a zip cut in its central directory still
    // lists whole from its local headers.
    dir.write("disc/cut.zip", zip.substr(0, 60));
    // Half a gzip stream: the tar inside breaks off partway.
    dir.write("disc/cut.tar.gz", tgz.substr(0, tgz.size() / 2));
    dir.write("disc/text.7z", "this is no archive at all");
    dir.write("disc/fine.zip", zip);

    Catalog c;
    Scanner scanner;
    ArchiveLister lister;
    scanner.setArchiveLister(&lister);
    ScanResult result = scanner.scan(dir.file("disc"), "/disc", c);
    std::uint32_t root = c.roots()[0];
    // Exactly the three damaged archives are counted; fine.zip is listed.
    EXPECT_EQ(result.archivesUnlisted, 3u);
    for (const char* name : {"cut.zip", "cut.tar.gz", "text.7z"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(childNamed(c, root, name), kNoFolder);
        ASSERT_TRUE(fileNamed(c, root, name));
    }
    // An unlisted archive keeps its size on disk, here the 60 bytes left after the cut.
    EXPECT_EQ(fileNamed(c, root, "cut.zip")->size, 60.0);
    expectContents(c, childNamed(c, root, "fine.zip"));

    // The command line counts them on the scan's warning line, exit status 0.
    auto r = test::runProcess(OCAT_BINARY, {"scan", dir.file("disc"), "--archives", "-o", dir.file("d.cdc")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("ocat: 0 folders could not be read, 3 archives could not be listed\n"), std::string::npos) << r.err;
}

namespace {
// Records every progress callback, so the test compares what the observer saw, not only the
// catalogue.
struct CountingObserver : ScanObserver {
    int entries = 0;
    std::vector<std::string> statusLines;
    void status(std::string_view path) override { statusLines.emplace_back(path); }
    void entry() override { ++entries; }
};
} // namespace

TEST(ArchiveLister, ListsTheSameOnEveryNumberOfThreads)
{
    // Archives at several depths, among folders read ahead by other
    // threads, one of them damaged: the walk lists them in its own order.
    test::TempDir dir;
    makeContents(dir);
    makeArchive(dir, dir.file("disc/top.zip"));
    // Twelve archives, each in f<i>/g<i % 3>, beside a plain.txt of i bytes so the sizes differ,
    // with a side.txt one level up.
    for (int i = 0; i < 12; ++i) {
        const std::string folder = "disc/f" + std::to_string(i) + "/g" + std::to_string(i % 3);
        makeArchive(dir, dir.file(folder + "/a" + std::to_string(i) + ".tar.gz"));
        dir.write(folder + "/plain.txt", std::string(i, 'p'));
        dir.write("disc/f" + std::to_string(i) + "/side.txt", "s");
    }
    // One damaged archive, deep in the tree, so each run must report exactly one unlisted.
    dir.write("disc/f5/g2/broken.zip", "no archive");

    std::string first;
    std::string firstCounts;
    for (unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(threads);
        Catalog c;
        Scanner scanner;
        scanner.setThreads(threads);
        ArchiveLister lister;
        scanner.setArchiveLister(&lister);
        CountingObserver observer;
        ScanResult r = scanner.scan(dir.file("disc"), "/disc", c, &observer);
        EXPECT_EQ(r.archivesUnlisted, 1u);
        // Totals, entry count and every status line in order go into one string, so equal strings
        // mean the progress came in the same order too.
        std::string counts = std::to_string(r.folders) + " " + std::to_string(r.files) + " " +
                             std::to_string(r.bytes) + " " + std::to_string(observer.entries);
        for (const auto& line : observer.statusLines)
            counts += "\n" + line;
        // The serialized bytes cover the whole catalogue, including the order of folders and
        // files.
        std::string bytes = serializeCatalog(c);
        // The single-thread run becomes the reference; its contents are checked once there, later
        // runs are only compared with it.
        if (first.empty()) {
            first = bytes;
            firstCounts = counts;
            expectContents(c, childNamed(c, c.roots()[0], "top.zip"));
        }
        // EXPECT_TRUE on == instead of EXPECT_EQ, so a failure prints no dump of the serialized
        // bytes.
        EXPECT_TRUE(bytes == first);
        EXPECT_EQ(counts, firstCounts);
    }
}

TEST(ArchiveLister, ListsArchivesInsideDiscImages)
{
    test::TempDir dir;
    makeContents(dir);
    makeArchive(dir, dir.file("src/pack.zip"));
    makeArchive(dir, dir.file("src/sub/pack.tar.gz"));
    dir.write("src/broken.7z", "no archive");

    struct Variant {
        const char* what;
        std::vector<std::string> command;
    };
    // Two image makers, plain ISO 9660 with Rock Ridge and a UDF bridge, so archive data is read
    // through both sides of DiscImage.
    const Variant variants[] = {
        {"ISO 9660",
         {"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-R", "-o", dir.file("disc.iso"), dir.file("src")}},
        {"UDF bridge",
         {"/usr/bin/genisoimage", "-quiet", "-udf", "-R", "-o", dir.file("disc.iso"), dir.file("src")}},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        // Each variant writes a fresh disc.iso; the previous variant's image is removed first.
        std::filesystem::remove(dir.file("disc.iso"));
        run(v.command);
        std::string reason;
        auto image = DiscImage::open(dir.file("disc.iso"), reason);
        ASSERT_TRUE(image) << reason;
        Catalog c;
        ScanResult result;
        ArchiveLister lister;
        // nullptr is the observer; passing the lister last turns on archive listing inside the
        // image.
        ASSERT_TRUE(image->scan("/disc", c, result, reason, nullptr, &lister)) << reason;
        std::uint32_t root = c.roots()[0];
        expectContents(c, childNamed(c, root, "pack.zip"));
        // An archive in a subfolder is replaced by a folder there too.
        expectContents(c, childNamed(c, childNamed(c, root, "sub"), "pack.tar.gz"));
        EXPECT_TRUE(fileNamed(c, root, "broken.7z"));
        EXPECT_EQ(result.archivesUnlisted, 1u);
    }
}

namespace {
// A pax tar made in memory with the given paths as regular files of 1 byte.
std::string paxTar(const std::vector<std::string>& paths)
{
    // A 1 MiB buffer: archive_write_open_memory writes into it and keeps the number of bytes
    // written in used, to which the string is cut after closing.
    std::string bytes(1 << 20, '\0');
    std::size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, bytes.data(), bytes.size(), &used);
    for (const auto& path : paths) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, path.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, 1);
        archive_write_header(a, e);
        archive_write_data(a, "x", 1);
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    bytes.resize(used);
    return bytes;
}

ArchiveLister::Outcome listBytes(const std::string& bytes, Catalog& c, ScanResult& result)
{
    // Reads like pread over the string: copies at most size bytes from offset and returns 0 at or
    // past the end. Example: a 10-byte string, offset 8, size 4 gives 2 bytes.
    ArchiveLister::ReadAt read = [&](std::uint64_t offset, void* buffer, std::size_t size) -> ssize_t {
        if (offset >= bytes.size())
            return 0;
        std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
        std::memcpy(buffer, bytes.data() + offset, n);
        return static_cast<ssize_t>(n);
    };
    // The archive is listed as "t.tar" under this root folder, so the test reaches it with
    // childNamed on roots()[0].
    std::uint32_t root = c.addFolder(kNoFolder, "/disc");
    return ArchiveLister().list(read, bytes.size(), "t.tar", root, c, result);
}
} // namespace

TEST(ArchiveLister, ArchivesACatalogueCannotStoreStayFiles)
{
    // Entries climbing out with ".." are passed over; the rest is listed.
    {
        Catalog c;
        ScanResult result;
        // "../escape.txt" is passed over, "./a/./b.txt" becomes a/b.txt and "/abs/c.txt" loses its
        // leading slash to land in folder abs, so 2 files are listed.
        EXPECT_EQ(listBytes(paxTar({"../escape.txt", "./a/./b.txt", "/abs/c.txt"}), c, result),
                  ArchiveLister::Outcome::Listed);
        std::uint32_t tar = childNamed(c, c.roots()[0], "t.tar");
        EXPECT_TRUE(fileNamed(c, childNamed(c, tar, "a"), "b.txt"));
        EXPECT_TRUE(fileNamed(c, childNamed(c, tar, "abs"), "c.txt"));
        EXPECT_EQ(result.files, 2u);
    }
    // A name over 255 bytes, or folders deeper than a catalogue holds, would
    // make the whole catalogue unsavable: the archive stays a file.
    std::string deep;
    // 260 levels of "d/" followed by f.
    for (int i = 0; i < 260; ++i)
        deep += "d/";
    const std::string cases[] = {"a/" + std::string(300, 'n'), deep + "f"};
    for (const auto& path : cases) {
        Catalog c;
        ScanResult result;
        EXPECT_EQ(listBytes(paxTar({"ok.txt", path}), c, result), ArchiveLister::Outcome::Unlisted);
        // An unlisted archive leaves nothing behind, not even ok.txt read before the bad entry,
        // and no file for the archive itself: adding that is left to the caller.
        EXPECT_EQ(c.folders().size(), 1u);
        EXPECT_EQ(c.files().size(), 0u);
        EXPECT_EQ(result.archivesUnlisted, 1u);
    }
}
