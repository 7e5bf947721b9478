#include "ImageReader.h"

#include "catalog/DateTime.h"
#include "drives/ArchiveLister.h"
#include "drives/DiscLibraries.h"
#include "drives/ImageNames.h"

#include <udfread/blockinput.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ocat {

using namespace disc;

namespace {

constexpr std::uint64_t kBlockBytes = 2048;
// UDF may keep a file shorter than a block inside its file entry; asking the
// library where such data lies prints an error, so small files are matched
// and checked without it.
constexpr std::int64_t kMayBeInline = 2048;
// Deeper than this a tree cannot be stored anyway (the catalogue's level is
// one byte); an image that nests further is damaged or loops.
constexpr int kMaxDepth = 255;

// A UDF volume announces itself with an NSR descriptor in the volume
// recognition sequence (from byte 32768, one descriptor per 2048-byte block).
// Looked for before the UDF library is asked, which otherwise prints an error
// on stderr for every plain ISO image.
bool hasUdfRecognition(int fd)
{
    char block[kBlockBytes];
    for (int i = 0; i < 32; ++i) {
        ssize_t n = ::pread(fd, block, sizeof block, static_cast<off_t>((16 + i) * kBlockBytes));
        if (n < 6)
            return false;
        if (std::memcmp(block + 1, "NSR02", 5) == 0 || std::memcmp(block + 1, "NSR03", 5) == 0)
            return true;
        if (std::memcmp(block + 1, "BEA01", 5) != 0 && std::memcmp(block + 1, "CD001", 5) != 0 &&
            std::memcmp(block + 1, "CDW02", 5) != 0 && std::memcmp(block + 1, "BOOT2", 5) != 0 &&
            std::memcmp(block + 1, "TEA01", 5) != 0)
            return false;
    }
    return false;
}

// Block input for the UDF library with read-ahead: it asks for one block per
// file entry, and those lie side by side, so one read serves dozens.
struct ReadAheadInput {
    udfread_block_input base{}; // first: the library hands back its address
    int fd = -1;
    std::uint32_t blocks = 0;
    std::uint32_t cachedFirst = 0, cachedCount = 0;
    static constexpr std::uint32_t kWindow = 64; // blocks
    std::unique_ptr<char[]> cache = std::make_unique_for_overwrite<char[]>(kWindow * kBlockBytes);

    static ReadAheadInput* self(udfread_block_input* in) { return reinterpret_cast<ReadAheadInput*>(in); }

    static int close(udfread_block_input* in)
    {
        ReadAheadInput* r = self(in);
        int rc = ::close(r->fd);
        delete r;
        return rc;
    }
    static std::uint32_t size(udfread_block_input* in) { return self(in)->blocks; }
    static int read(udfread_block_input* in, std::uint32_t lba, void* buf, std::uint32_t nblocks, int)
    {
        ReadAheadInput* r = self(in);
        auto* out = static_cast<char*>(buf);
        std::uint32_t done = 0;
        while (done < nblocks) {
            std::uint32_t at = lba + done;
            if (at < r->cachedFirst || at >= r->cachedFirst + r->cachedCount) {
                if (nblocks - done >= kWindow) {
                    // Big reads go straight through.
                    ssize_t n = ::pread(r->fd, out + std::size_t(done) * kBlockBytes,
                                        std::size_t(nblocks - done) * kBlockBytes, off_t(at) * off_t(kBlockBytes));
                    return n < 0 ? (done ? int(done) : -1) : int(done + std::uint32_t(n / off_t(kBlockBytes)));
                }
                ssize_t n = ::pread(r->fd, r->cache.get(), kWindow * kBlockBytes, off_t(at) * off_t(kBlockBytes));
                if (n < off_t(kBlockBytes))
                    return done ? int(done) : -1;
                r->cachedFirst = at;
                r->cachedCount = std::uint32_t(n / off_t(kBlockBytes));
            }
            std::uint32_t count = std::min(nblocks - done, r->cachedFirst + r->cachedCount - at);
            std::memcpy(out + std::size_t(done) * kBlockBytes,
                        r->cache.get() + std::size_t(at - r->cachedFirst) * kBlockBytes, std::size_t(count) * kBlockBytes);
            done += count;
        }
        return int(done);
    }
};

// A folder's listing from the ISO library, freed with it.
struct IsoList {
    const IsoLibrary& lib;
    CdioISO9660FileList_t* list = nullptr;
    IsoList(const IsoLibrary& library, iso9660_t* iso, const char* path)
        : lib(library), list(library.iso9660_ifs_readdir(iso, path))
    {
    }
    ~IsoList()
    {
        if (list)
            lib.iso9660_filelist_free(list);
    }
    IsoList(const IsoList&) = delete;
    IsoList& operator=(const IsoList&) = delete;

    CdioListNode_t* first() const { return lib._cdio_list_begin(list); }
    CdioListNode_t* next(CdioListNode_t* node) const { return lib._cdio_list_node_next(node); }
    iso9660_stat_t* stat(CdioListNode_t* node) const
    {
        return static_cast<iso9660_stat_t*>(lib._cdio_list_node_data(node));
    }
};

// Rock Ridge marks every record it extends, the root's own "." first.
// (The library's iso9660_have_rr leaks a little memory on every call.)
bool hasRockRidge(const IsoLibrary& lib, iso9660_t* iso)
{
    IsoList list(lib, iso, "/");
    if (!list.list)
        return false;
    for (CdioListNode_t* node = list.first(); node; node = list.next(node))
        if (list.stat(node)->rr.b3_rock == yep)
            return true;
    return false;
}

} // namespace

struct DiscImage::UdfHandle {
    const UdfLibrary& lib;
    udfread* udf = nullptr;
    explicit UdfHandle(const UdfLibrary& library) : lib(library) {}
    ~UdfHandle()
    {
        if (udf)
            lib.udfread_close(udf);
    }
};

struct DiscImage::IsoHandle {
    const IsoLibrary& lib;
    iso9660_t* iso = nullptr;
    bool rockRidge = false;
    bool joliet = false;
    explicit IsoHandle(const IsoLibrary& library) : lib(library) {}
    ~IsoHandle()
    {
        if (iso)
            lib.iso9660_close(iso);
    }
};

std::string cannotReadImageMessage(std::string_view path, std::string_view reason)
{
    std::string m = "Cannot read image ";
    m += path;
    m += ": ";
    m += reason;
    return m;
}

bool isImageFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

DiscImage::~DiscImage() = default;

std::unique_ptr<DiscImage> DiscImage::open(const std::string& path, std::string& reason)
{
    std::unique_ptr<DiscImage> image(new DiscImage);
    image->m_path = path;

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    bool udfFound = false;
    if (::fstat(fd, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            reason = "not a file";
            return nullptr;
        }
        image->m_imageBlocks = static_cast<std::uint64_t>(st.st_size) / kBlockBytes;
        udfFound = hasUdfRecognition(fd);
    }
    ::close(fd);

    // Loaded here, on first use, so that commands without images start without them.
    const IsoLibrary* isoLib = isoLibrary(reason);
    if (!isoLib)
        return nullptr;
    if (udfFound) {
        // Without it a bridge image would read as its ISO side: another tree.
        const UdfLibrary* udfLib = udfLibrary(reason);
        if (!udfLib)
            return nullptr;
        auto udf = std::make_unique<UdfHandle>(*udfLib);
        udf->udf = udfLib->udfread_init();
        auto* input = new ReadAheadInput;
        input->base.close = &ReadAheadInput::close;
        input->base.read = &ReadAheadInput::read;
        input->base.size = &ReadAheadInput::size;
        input->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        input->blocks = static_cast<std::uint32_t>(std::min<std::uint64_t>(image->m_imageBlocks, UINT32_MAX));
        // The library owns the input once it opened; it leaves it to us when it fails.
        if (udf->udf && input->fd >= 0 && udfLib->udfread_open_input(udf->udf, &input->base) >= 0) {
            image->m_label = utf8FromModifiedUtf8(udfLib->udfread_get_volume_id(udf->udf));
            image->m_udf = std::move(udf);
        } else {
            ReadAheadInput::close(&input->base);
        }
    }

    // Rock Ridge names win over Joliet ones, as the kernel mounts them: look
    // at the primary tree first and take Joliet only when it has no Rock Ridge.
    auto iso = std::make_unique<IsoHandle>(*isoLib);
    iso->iso = isoLib->iso9660_open_ext(path.c_str(), ISO_EXTENSION_ROCK_RIDGE);
    if (iso->iso) {
        iso->rockRidge = hasRockRidge(*isoLib, iso->iso);
        if (!iso->rockRidge) {
            iso9660_t* joliet = isoLib->iso9660_open_ext(path.c_str(), ISO_EXTENSION_ALL);
            if (joliet && isoLib->iso9660_ifs_get_joliet_level(joliet) > 0) {
                isoLib->iso9660_close(iso->iso);
                iso->iso = joliet;
                iso->joliet = true;
            } else if (joliet) {
                isoLib->iso9660_close(joliet);
            }
        }
        if (!image->m_udf) {
            char* id = nullptr;
            if (isoLib->iso9660_ifs_get_volume_id(iso->iso, &id))
                image->m_label = trimmedRight(id);
            free(id);
        }
        image->m_iso = std::move(iso);
    }

    if (!image->m_udf && !image->m_iso) {
        reason = udfFound ? "the UDF file system cannot be read"
                          : "no ISO 9660 or UDF file system found";
        return nullptr;
    }
    return image;
}

// One read of the image into a catalogue: shared state of the recursive walks.
struct DiscImage::Walk {
    DiscImage& image;
    Catalog& catalog;
    ScanResult& result;
    std::string& reason;
    ScanObserver* observer;
    const ArchiveLister* archives;
    unsigned entryCounter = 0;
    bool failed = false;
    char separator = '/';
    std::string statusPath;   // the folder being read, as the status line shows it
    std::string isoPath;      // the same folder as the ISO library names it
    std::uint64_t folderKey = 0; // the folder's path below the root, hashed: the ISO times' key
    std::uint64_t entriesLeft = 0;
    int imageFd = -1; // for archives stored in the image

    // ISO times by first data block (small files: by path), for the UDF side
    // of a bridge.
    std::unordered_map<std::uint64_t, double> timeByPath;
    std::unordered_map<std::uint32_t, double> timeByBlock;
    bool collectTimes = false;

    Walk(DiscImage& from, Catalog& into, ScanResult& counts, std::string& failure,
         ScanObserver* watcher, const ArchiveLister* lister)
        : image(from), catalog(into), result(counts), reason(failure), observer(watcher),
          archives(lister)
    {
    }

    // Lists an archive stored in the image; true when it became a folder.
    bool listArchive(const ArchiveLister::ReadAt& read, std::uint64_t size, const std::string& name,
                     std::uint32_t folder)
    {
        auto outcome = archives->list(read, size, name, folder, catalog, result, observer);
        if (outcome == ArchiveLister::Outcome::Stopped)
            result.stopped = true;
        return outcome == ArchiveLister::Outcome::Listed;
    }

    // A file of the folder being walked, counted as the folder scanner counts it.
    void recordFile(std::vector<CatalogFileRecord>& files, double size, double modified,
                    std::string_view name)
    {
        files.push_back(catalog.makeRecord(size, modified, name));
        ++result.files;
        result.bytes += static_cast<std::uint64_t>(size);
    }

    std::uint32_t addChildFolder(std::uint32_t folder, std::string_view name)
    {
        ++result.folders;
        return catalog.addFolder(folder, name);
    }

    bool fail(std::string text)
    {
        if (!failed) {
            failed = true;
            reason = std::move(text);
        }
        return false;
    }

    // Called for every entry; false when the walk must end here.
    bool visit(std::string_view name)
    {
        if (entriesLeft == 0)
            return fail("its folders lead back into themselves");
        --entriesLeft;
        if (!observer)
            return true;
        if (observer->stopRequested()) {
            result.stopped = true;
            return false;
        }
        if (++entryCounter >= 10) {
            entryCounter = 0;
            std::string path = statusPath;
            appendPathComponent(path, name, separator);
            observer->status(path);
        }
        observer->entry();
        return true;
    }

    bool dataFits(std::uint64_t firstBlock, std::uint64_t bytes) const
    {
        std::uint64_t blocks = (bytes + kBlockBytes - 1) / kBlockBytes;
        return firstBlock + blocks <= image.m_imageBlocks;
    }

    // Walks the ISO folder at isoPath; with collectTimes it only gathers times.
    bool walkIso(std::uint32_t folder, int depth)
    {
        if (depth > kMaxDepth)
            return fail("its folders nest too deep");
        const IsoLibrary& lib = image.m_iso->lib;
        IsoList list(lib, image.m_iso->iso, isoPath.c_str());
        if (!list.list)
            return fail("the folder " +
                        (isoPath.size() > 1 ? isoPath.substr(0, isoPath.size() - 1) : isoPath) +
                        " cannot be read");
        const bool lowerCase = !image.m_iso->rockRidge && !image.m_iso->joliet;
        std::vector<CatalogFileRecord> files;
        std::string previousRaw; // a file of several extents has one record per extent
        bool ok = true;
        for (CdioListNode_t* node = list.first(); node; node = list.next(node)) {
            iso9660_stat_t* st = list.stat(node);
            const char* raw = st->filename;
            if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0) {
                previousRaw.clear();
                continue;
            }
            if (collectTimes) {
                if (entriesLeft-- == 0) {
                    ok = fail("its folders lead back into themselves");
                    break;
                }
                if (observer) {
                    // Stopping here ends this pass; the UDF pass then stops at once.
                    if (observer->stopRequested()) {
                        ok = false;
                        break;
                    }
                    observer->entry();
                }
            }
            const bool isFolder = st->type == iso9660_stat_s::_STAT_DIR;
            if (!isFolder && !previousRaw.empty() && previousRaw == raw) {
                if (!dataFits(st->lsn, st->size)) {
                    ok = fail("the image is truncated");
                    break;
                }
                // A further extent of the file just recorded.
                if (!collectTimes) {
                    files.back().size += st->size;
                    result.bytes += st->size;
                }
                continue;
            }
            previousRaw = isFolder ? std::string() : std::string(raw);
            std::string name = isoDisplayName(raw, image.m_iso->rockRidge, lowerCase);
            if (collectTimes) {
                if (isFolder) {
                    if (name[0] == '.')
                        continue;
                    if (!descendIso(raw, name, kNoFolder, depth)) {
                        ok = false;
                        break;
                    }
                } else if (st->size >= kMayBeInline) {
                    timeByBlock.emplace(static_cast<std::uint32_t>(st->lsn), isoModified(lib, st));
                } else {
                    // Small: matched by path.
                    timeByPath.emplace(pathKey(folderKey, name), isoModified(lib, st));
                }
                continue;
            }
            if (!visit(name)) {
                ok = false;
                break;
            }
            if (!isFolder) {
                double size;
                if (st->rr.b3_rock == yep && st->rr.psz_symlink) {
                    size = static_cast<double>(std::strlen(st->rr.psz_symlink));
                } else {
                    if (!dataFits(st->lsn, st->size)) {
                        ok = fail("the image is truncated");
                        break;
                    }
                    size = static_cast<double>(st->size);
                    if (archives && walkArchiveCandidate(list, node, st, raw, name, folder))
                        continue;
                }
                recordFile(files, size, isoModified(lib, st), name);
                continue;
            }
            if (name[0] == '.')
                continue;
            std::uint32_t child = addChildFolder(folder, name);
            if (!descendIso(raw, name, child, depth)) {
                ok = false;
                break;
            }
        }
        if (!collectTimes)
            catalog.appendFiles(folder, files);
        return ok;
    }

    // Lists a file of the ISO tree as an archive where it is one; true when
    // it became a folder.
    bool walkArchiveCandidate(const IsoList& list, CdioListNode_t* node, iso9660_stat_t* st,
                              const char* raw, const std::string& name, std::uint32_t folder)
    {
        if (!ArchiveLister::looksLikeArchive(name))
            return false;
        if (CdioListNode_t* next = list.next(node)) {
            if (std::strcmp(list.stat(next)->filename, raw) == 0) {
                ++result.archivesUnlisted; // stored in several extents: not listed
                return false;
            }
        }
        const std::uint64_t start = static_cast<std::uint64_t>(st->lsn) * kBlockBytes;
        const int fd = imageFd;
        ArchiveLister::ReadAt read = [fd, start](std::uint64_t offset, void* buffer,
                                                 std::size_t size) -> ssize_t {
            return ::pread(fd, buffer, size, static_cast<off_t>(start + offset));
        };
        return listArchive(read, st->size, name, folder);
    }

    bool descendIso(const char* raw, const std::string& name, std::uint32_t child, int depth)
    {
        std::size_t isoLength = isoPath.size(), statusLength = statusPath.size();
        std::uint64_t parentKey = folderKey;
        isoPath += raw;
        isoPath += '/';
        folderKey = pathKey(folderKey, name);
        appendPathComponent(statusPath, name, separator);
        bool ok = walkIso(child, depth + 1);
        isoPath.resize(isoLength);
        folderKey = parentKey;
        statusPath.resize(statusLength);
        return ok;
    }

    // The ISO time of a UDF file: bridge images keep one copy of the data,
    // so a file of a block or more is found by its first block (whatever
    // either side made of its name), a smaller one by its path.
    double udfModified(const std::string& name, UDFFILE* file, std::int64_t size)
    {
        if (size >= kMayBeInline) {
            auto it = timeByBlock.find(image.m_udf->lib.udfread_file_lba(file, 0));
            return it != timeByBlock.end() ? it->second : 0.0;
        }
        if (timeByPath.empty())
            return 0.0;
        auto it = timeByPath.find(pathKey(folderKey, name));
        return it != timeByPath.end() ? it->second : 0.0;
    }

    bool walkUdf(UDFDIR* dir, std::uint32_t folder, int depth)
    {
        if (depth > kMaxDepth)
            return fail("its folders nest too deep");
        const UdfLibrary& lib = image.m_udf->lib;
        std::vector<CatalogFileRecord> files;
        bool ok = true;
        udfread_dirent entry{};
        while (lib.udfread_readdir(dir, &entry)) {
            std::string name = utf8FromModifiedUtf8(entry.d_name);
            if (name.empty() || name == "." || name == "..")
                continue;
            if (!visit(name)) {
                ok = false;
                break;
            }
            if (entry.d_type != UDF_DT_DIR) {
                UDFFILE* file = lib.udfread_file_openat(dir, entry.d_name);
                if (!file) {
                    ok = fail("the file " + statusPath + separator + name + " cannot be read");
                    break;
                }
                std::int64_t size = lib.udfread_file_size(file);
                if (size < 0) {
                    lib.udfread_file_close(file);
                    ok = fail("the file " + statusPath + separator + name + " cannot be read");
                    break;
                }
                if (size >= kMayBeInline) {
                    std::uint32_t last =
                        lib.udfread_file_lba(file, static_cast<std::uint32_t>((size - 1) / kBlockBytes));
                    // 0: no block recorded (not written).
                    if (last != 0 && last >= image.m_imageBlocks) {
                        lib.udfread_file_close(file);
                        ok = fail("the image is truncated");
                        break;
                    }
                }
                if (archives && ArchiveLister::looksLikeArchive(name)) {
                    ArchiveLister::ReadAt read = [&lib, file](std::uint64_t offset, void* buffer,
                                                              std::size_t bytes) -> ssize_t {
                        if (lib.udfread_file_seek(file, static_cast<std::int64_t>(offset), UDF_SEEK_SET) < 0)
                            return -1;
                        return lib.udfread_file_read(file, buffer, bytes);
                    };
                    if (listArchive(read, static_cast<std::uint64_t>(size), name, folder)) {
                        lib.udfread_file_close(file);
                        continue;
                    }
                }
                double modified = udfModified(name, file, size);
                lib.udfread_file_close(file);
                recordFile(files, static_cast<double>(size), modified, name);
                continue;
            }
            if (name[0] == '.')
                continue;
            std::uint32_t child = addChildFolder(folder, name);
            UDFDIR* sub = lib.udfread_opendir_at(dir, entry.d_name);
            if (!sub) {
                ok = fail("the folder " + statusPath + separator + name + " cannot be read");
                break;
            }
            std::size_t statusLength = statusPath.size();
            std::uint64_t parentKey = folderKey;
            folderKey = pathKey(folderKey, name);
            appendPathComponent(statusPath, name, separator);
            ok = walkUdf(sub, child, depth + 1);
            lib.udfread_closedir(sub);
            folderKey = parentKey;
            statusPath.resize(statusLength);
            if (!ok)
                break;
        }
        catalog.appendFiles(folder, files);
        return ok;
    }
};

bool DiscImage::scan(std::string_view rootText, Catalog& catalog, ScanResult& result,
                     std::string& reason, ScanObserver* observer, const ArchiveLister* archives)
{
    result = {};
    Walk walk(*this, catalog, result, reason, observer, archives);
    walk.separator = folderSeparator(rootText);
    // Every directory entry takes at least 32 bytes of the image: more
    // entries than that can only come from folders that loop.
    walk.entriesLeft = m_imageBlocks * (kBlockBytes / 32) + 64;

    std::uint32_t root = catalog.addFolder(kNoFolder, rootText);
    result.folders = 1;
    result.rootOpened = true;
    walk.statusPath = rootText;
    struct FdCloser {
        int fd;
        ~FdCloser()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } imageFd{archives ? ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY) : -1};
    walk.imageFd = imageFd.fd;

    if (m_udf) {
        if (m_iso) {
            // The ISO side of a bridge image lends the UDF files its times.
            walk.collectTimes = true;
            walk.isoPath = "/";
            std::uint64_t budget = walk.entriesLeft;
            if (!walk.walkIso(kNoFolder, 0)) {
                // A damaged ISO side only costs the times.
                walk.failed = false;
                reason.clear();
                walk.timeByPath.clear();
                walk.timeByBlock.clear();
            }
            walk.entriesLeft = budget;
            walk.collectTimes = false;
            walk.folderKey = 0;
            walk.statusPath = rootText;
        }
        UDFDIR* dir = m_udf->lib.udfread_opendir(m_udf->udf, "/");
        if (!dir) {
            reason = "the root folder cannot be read";
            return false;
        }
        bool ok = walk.walkUdf(dir, root, 0);
        m_udf->lib.udfread_closedir(dir);
        if (!ok && !walk.failed)
            return true; // stopped
        return ok;
    }

    walk.isoPath = "/";
    bool ok = walk.walkIso(root, 0);
    if (!ok && !walk.failed)
        return true; // stopped
    return ok;
}

} // namespace ocat
