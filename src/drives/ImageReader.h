#pragma once

#include "catalog/Catalog.h"
#include "drives/Scanner.h"

#include <memory>
#include <string>
#include <string_view>

namespace ocat {

class ArchiveLister;

// Reads the folder tree of a disc image file (ISO 9660 with Rock Ridge or
// Joliet, UDF 1.02-2.50, UDF/ISO bridge images) into a catalogue without
// mounting it. The tree is the one a scan of the mounted disc gives: the same
// names, sizes, times and listing order, dot-folders left out, dot-files kept.
//
// Where an image has both file systems the UDF tree wins (the ISO side of a
// bridge may hold wrong sizes for big files). UDF time stamps come from the
// ISO side of a bridge image, matched by path; a UDF-only image has no time
// stamps the UDF library can give, and its files get 0.
class DiscImage {
public:
    ~DiscImage();
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    // Opens the image at path. On failure returns null and sets reason (the
    // text after "Cannot read image PATH: "), which names the library and
    // its package when the one needed cannot be loaded.
    static std::unique_ptr<DiscImage> open(const std::string& path, std::string& reason);

    // The volume label: the UDF volume identifier when UDF is read, else the
    // Joliet or primary volume identifier, without trailing blanks.
    const std::string& volumeLabel() const { return m_label; }
    bool readsUdf() const { return m_udf != nullptr; }

    // Adds a root named rootText to catalog and fills it from the image.
    // Progress and stop requests go through observer as in Scanner::scan.
    // A folder or file the image cannot hold (a damaged or truncated image)
    // fails the whole read: returns false with reason set, and the caller
    // discards the catalogue. archives, when given, lists the archives met
    // as folders.
    bool scan(std::string_view rootText, Catalog& catalog, ScanResult& result, std::string& reason,
              ScanObserver* observer = nullptr, const ArchiveLister* archives = nullptr);

private:
    DiscImage() = default;
    struct Walk;

    std::string m_path;
    std::uint64_t m_imageBlocks = 0; // whole 2048-byte blocks in the file
    std::string m_label;
    struct UdfHandle;
    struct IsoHandle;
    std::unique_ptr<UdfHandle> m_udf;
    std::unique_ptr<IsoHandle> m_iso;
};

// "Cannot read image PATH: reason".
std::string cannotReadImageMessage(std::string_view path, std::string_view reason);

// True when path names a regular file (after symbolic links): scanning it
// means reading it as a disc image, not as a folder.
bool isImageFile(const std::string& path);

} // namespace ocat
