#pragma once

#include "Catalog.h"
#include "Progress.h"

#include <cstdint>
#include <string>

namespace ocat {

// Outcome of reading or writing a catalogue file. message is the system's own
// text, ready to show ("Cannot open file /x.cdc").
struct IoResult {
    enum class Status { Ok, Damaged, Failed };
    Status status = Status::Ok;
    std::string message;

    bool ok() const { return status == Status::Ok; }
    bool failed() const { return status == Status::Failed; }
    static IoResult success() { return {}; }
    static IoResult failure(std::string text) { return {Status::Failed, std::move(text)}; }
};

std::string cannotOpenMessage(const std::string& path);   // "Cannot open file %s"
std::string cannotCreateMessage(const std::string& path); // "Cannot create file %s"
// "The catalogue %s is damaged: it ends after N of M records."
std::string damagedMessage(const std::string& path, std::uint32_t read, std::uint32_t count);
// The same when the data ends before the record count could be read.
std::string damagedHeaderMessage(const std::string& path);
std::string notRegularFileMessage(const std::string& path);  // "Cannot open file %s: not a regular file"
std::string notEnoughMemoryMessage(const std::string& path); // "Not enough memory to load %s"

// What a catalogue may be read from. The GUI opens regular files only; the
// command line also reads pipes and sockets (`ocat info <(zcat x.cdc.gz)`).
enum class CatalogInput { RegularFile, RegularFileOrStream };

inline constexpr std::uint32_t kMaxNameBytes = 255;
inline constexpr std::uint32_t kMaxLevel = 255;
inline constexpr std::size_t kRecordHeaderBytes = 19;

// Reads a .cdc file into catalog (cleared first) and sorts the tree.
// Failed: nothing could be read (cannot be opened, not a regular file or
// stream, or not enough memory: notEnoughMemoryMessage), catalog is left
// empty. Damaged: the file ends before its record count; catalog holds what
// was read. The observer hears "percent done" before every tenth record.
// accepted: the GUI loads regular files only; the command line also reads
// pipes, as far as their data goes.
IoResult loadCatalog(const std::string& path, Catalog& catalog,
                     ProgressObserver* observer = nullptr,
                     CatalogInput accepted = CatalogInput::RegularFile);
// Parses catalogue bytes already in memory (same rules as loadCatalog, no sort).
IoResult parseCatalog(const char* data, std::size_t size, Catalog& catalog,
                      ProgressObserver* observer = nullptr);

// Checks a catalogue can be stored: every name at most 255 bytes, no folder
// deeper than 255, counts within 32 bits. Returns "" or the reason.
std::string checkStorable(const Catalog& catalog);

// Writes the whole catalogue (folders in tree order) beside path and renames
// it over path, so a failed save leaves any previous file untouched. The
// observer hears "percent done" before every tenth folder.
IoResult writeFullCatalog(const std::string& path, const Catalog& catalog,
                          ProgressObserver* observer = nullptr);
// The bytes writeFullCatalog stores.
std::string serializeCatalog(const Catalog& catalog);

// Replaces the description of an existing file, its records kept byte for byte.
IoResult saveDescription(const std::string& path, const std::string& description);

// Writes bytes to path through a temporary file in the same folder, flushed
// and renamed over the target. The message names path on failure.
IoResult writeFileAtomically(const std::string& path, const std::string& bytes);

} // namespace ocat
