#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ocat {

// The label shown for a drive whose volume cannot be queried.
inline constexpr std::string_view kNoMediaText = "No media in drive";

// Picture of a drive row, by role.
enum class DriveIcon : int {
    Removable = 0,
    Fixed = 1,
    Optical = 2,
    Other = 3,
    Network = 4,
    Folder = 5, // a folder the user picked, catalogued like a drive
};

// One row of the drive list. The row carries its root and label as data:
// nothing is parsed back out of the caption.
struct DriveEntry {
    std::string root;  // what the scan reads and the catalogue's root text
    std::string label; // volume label, "" when none, kNoMediaText when unreadable
    DriveIcon icon = DriveIcon::Other;

    bool operator==(const DriveEntry&) const = default;
};

// "root [label]".
std::string driveCaption(const DriveEntry& drive);

struct DeviceNumber {
    std::uint32_t major = 0, minor = 0;
    bool operator==(const DeviceNumber&) const = default;
};

// One line of /proc/self/mountinfo, escapes (\040 and friends) decoded.
struct MountInfoLine {
    DeviceNumber device;
    std::string mountPoint;
    std::string fsType;
    std::string source;
};
std::vector<MountInfoLine> parseMountInfo(std::string_view text);

struct BlockDeviceFacts {
    std::string name;       // kernel name, e.g. sdb1, sr0
    bool removable = false; // the disk's sysfs "removable" flag
    bool usb = false;       // attached through USB
    // The disk's sysfs queue/rotational flag; nullopt when it cannot be read.
    std::optional<bool> rotational;
};

struct OpticalDrive {
    std::string name; // sr0
    DeviceNumber device;
};

enum class MountState { Folder, NotAFolder, Unreachable };

// The facts of the running system the drive list is built from. Tests give
// a fake with a made-up mount table and device facts.
class SystemView {
public:
    virtual ~SystemView() = default;
    virtual std::string mountInfo() const = 0;
    // The device special file's number (a mount source such as /dev/sdb1).
    virtual std::optional<DeviceNumber> deviceNumberOf(const std::string& devicePath) const = 0;
    // The number of the file system holding path.
    virtual std::optional<DeviceNumber> fileSystemOf(const std::string& path) const = 0;
    virtual std::optional<BlockDeviceFacts> blockDevice(DeviceNumber device) const = 0;
    // The file system label of a block device, "" when it has none.
    virtual std::string volumeLabel(DeviceNumber device) const = 0;
    virtual std::vector<OpticalDrive> opticalDrives() const = 0;
    virtual MountState queryMount(const std::string& mountPoint) const = 0;
};

// Reads /proc/self/mountinfo, /sys/dev/block, /sys/block and /dev/disk/by-label.
class LinuxSystemView : public SystemView {
public:
    std::string mountInfo() const override;
    std::optional<DeviceNumber> deviceNumberOf(const std::string& devicePath) const override;
    std::optional<DeviceNumber> fileSystemOf(const std::string& path) const override;
    std::optional<BlockDeviceFacts> blockDevice(DeviceNumber device) const override;
    std::string volumeLabel(DeviceNumber device) const override;
    std::vector<OpticalDrive> opticalDrives() const override;
    MountState queryMount(const std::string& mountPoint) const override;
};

// The mounted file systems a user can catalogue, in mount-table order
// (system plumbing such as /proc, /sys, /dev and /run left out), followed by
// the optical drives that hold no mounted disc.
std::vector<DriveEntry> listDrives(const SystemView& system);

// A row for a folder the user picked: the folder's path and the label of the
// file system it lives on.
DriveEntry folderEntry(const SystemView& system, const std::string& path);

// The label of the file system holding path ("" when none or unknown).
std::string volumeLabelOf(const SystemView& system, const std::string& path);

// Whether the file system holding path is read faster by several threads:
// media without seeks (solid-state and virtual disks, memory and network
// file systems). Optical drives, disks that report rotation and whatever
// cannot be told are read on one thread.
bool suitsParallelScan(const SystemView& system, const std::string& path);

// Decodes udev's \xNN escapes in /dev/disk/by-label names.
std::string decodeLabelName(std::string_view name);

} // namespace ocat
