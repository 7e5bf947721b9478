/*
 * Builds the list of drives a user may catalogue from the mount table, and answers two questions
 * about a path: its volume label, and whether scanning it in parallel pays. All system access goes
 * through a SystemView. Its Linux version reads /proc/self/mountinfo, /sys and /dev/disk/by-label,
 * so the parsing and filtering also work on text and facts from another view. listDrives parses
 * each mount line and drops kernel, system and snap mounts. It classifies the rest by file-system
 * type and block-device facts, then adds optical drives that hold no mounted medium.
 */
#include "DriveList.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ocat {

// Example: root "/media/stick" with label "Data" gives "/media/stick [Data]"; an empty label still
// shows the brackets.
std::string driveCaption(const DriveEntry& drive) { return drive.root + " [" + drive.label + "]"; }

namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// Returns -1 for a non-hex character, which decodeLabelName uses as its test.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string decodeOctalEscapes(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Needs three octal digits after the backslash, each index below size. Example: "\040" is
        // 4*8 = 32, a space, so "/mnt/my\040disk" becomes "/mnt/my disk". A backslash with fewer
        // digits is copied as it is.
        if (s[i] == '\\' && i + 3 < s.size() && isOctal(s[i + 1]) && isOctal(s[i + 2]) &&
            isOctal(s[i + 3])) {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits on runs of spaces only and never yields an empty field; tabs cannot appear unescaped in
// mountinfo.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// Example: "8:1" gives major 8, minor 1. A missing colon, an empty side or a non-digit such as
// "8:1x" fails. The check before each multiply caps a value at 100000000*10+9, well under 2^32, so
// it cannot overflow.
bool parseDevice(std::string_view text, DeviceNumber& device)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    auto number = [](std::string_view digits, std::uint32_t& value) {
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9' || value > 100000000)
                return false;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        return true;
    };
    return number(text.substr(0, colon), device.major) &&
           number(text.substr(colon + 1), device.minor);
}

// Kernel interfaces and plumbing that no one catalogues.
bool isPseudoFileSystem(std::string_view type)
{
    static constexpr std::array<std::string_view, 22> kPseudo = {
        "proc",      "sysfs",      "cgroup",     "cgroup2",     "devpts", "devtmpfs",
        "debugfs",   "tracefs",    "securityfs", "pstore",      "bpf",    "mqueue",
        "hugetlbfs", "configfs",   "fusectl",    "binfmt_misc", "autofs", "efivarfs",
        "nsfs",      "rpc_pipefs", "selinuxfs",  "fuse.portal"};
    return std::find(kPseudo.begin(), kPseudo.end(), type) != kPseudo.end();
}

// Example: "/run" and "/run/user" are under "/run", but "/running" is not.
bool isUnder(std::string_view path, std::string_view folder)
{
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Runtime trees of the system itself. Removable media mounted by the desktop
// under /run/media stay visible.
bool isSystemMountPoint(std::string_view mountPoint)
{
    // Example: "/run/media/u/stick" is kept, "/run/user/1000" is dropped.
    if (isUnder(mountPoint, "/run"))
        return !isUnder(mountPoint, "/run/media");
    return isUnder(mountPoint, "/proc") || isUnder(mountPoint, "/sys") ||
           isUnder(mountPoint, "/dev");
}

bool isNetworkFileSystem(std::string_view type)
{
    static constexpr std::array<std::string_view, 14> kNetwork = {
        "nfs", "nfs4", "cifs",      "smb3",           "smbfs", "sshfs",       "fuse.sshfs",
        "9p",  "ceph", "glusterfs", "fuse.glusterfs", "davfs", "fuse.davfs2", "afs"};
    return std::find(kNetwork.begin(), kNetwork.end(), type) != kNetwork.end();
}

// The file-system type is checked first, so network, ISO 9660 and UDF mounts win whatever the
// device. Then a device name starting with "sr" marks an optical drive, and a removable flag or a
// USB path marks a removable one.
DriveIcon classify(std::string_view fsType, const std::optional<BlockDeviceFacts>& block)
{
    if (isNetworkFileSystem(fsType))
        return DriveIcon::Network;
    if (fsType == "iso9660" || fsType == "udf")
        return DriveIcon::Optical;
    if (!block)
        return DriveIcon::Other;
    if (block->name.starts_with("sr"))
        return DriveIcon::Optical;
    if (block->removable || block->usb)
        return DriveIcon::Removable;
    return DriveIcon::Fixed;
}

// The block device behind a mount: the source's own number when it names a
// device file (btrfs and others report an anonymous number in mountinfo).
std::optional<DeviceNumber> blockDeviceOf(const SystemView& system, const MountInfoLine& line)
{
    // stat follows links, so a source such as a /dev/disk/by-uuid link yields its device. A major
    // of 0 is anonymous and gives no block device.
    if (line.source.starts_with("/dev/")) {
        if (auto n = system.deviceNumberOf(line.source))
            return n;
    }
    if (line.device.major != 0)
        return line.device;
    return std::nullopt;
}

// A missing or unreadable file gives an empty string, which callers treat as absent.
std::string readSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// sysfs values end in a newline: "1\n" becomes "1".
std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

std::vector<MountInfoLine> parseMountInfo(std::string_view text)
{
    std::vector<MountInfoLine> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // A last line without a newline is still read; pos then passes size and ends the loop.
        pos = end + 1;
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        auto fields = splitFields(line);
        // Six fixed fields come before the optional ones, so "-" is searched from index 6 and must
        // be followed by at least type and source.
        if (fields.size() < 7)
            continue;
        auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
        if (dash == fields.end() || fields.end() - dash < 3)
            continue;
        MountInfoLine m;
        // A line whose major:minor cannot be parsed is dropped whole.
        if (!parseDevice(fields[2], m.device))
            continue;
        m.mountPoint = decodeOctalEscapes(fields[4]);
        m.fsType = decodeOctalEscapes(*(dash + 1));
        m.source = decodeOctalEscapes(*(dash + 2));
        lines.push_back(std::move(m));
    }
    return lines;
}

// udev escapes label bytes as \xNN: "My\x20Disk" becomes "My Disk". A backslash without two hex
// digits is kept as it is.
std::string decodeLabelName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            hexValue(name[i + 2]) >= 0 && hexValue(name[i + 3]) >= 0) {
            out += static_cast<char>(hexValue(name[i + 2]) * 16 + hexValue(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::vector<DriveEntry> listDrives(const SystemView& system)
{
    std::vector<DriveEntry> drives;
    std::vector<DeviceNumber> mountedDevices;
    for (const MountInfoLine& line : parseMountInfo(system.mountInfo())) {
        if (isPseudoFileSystem(line.fsType) || isSystemMountPoint(line.mountPoint))
            continue;
        // Snap packages mount as squashfs under /snap.
        if (line.fsType == "squashfs" && isUnder(line.mountPoint, "/snap"))
            continue;
        // queryMount is asked before any device lookups, so a bind-mounted file is dropped first.
        MountState state = system.queryMount(line.mountPoint);
        if (state == MountState::NotAFolder)
            continue; // a file bind-mounted over another
        // Devices are collected even for entries later hidden by a mount over the same point, so a
        // drive mounted anywhere is never listed again as empty.
        auto device = blockDeviceOf(system, line);
        if (device)
            mountedDevices.push_back(*device);
        DriveEntry entry;
        entry.root = line.mountPoint;
        std::optional<BlockDeviceFacts> block;
        if (device)
            block = system.blockDevice(*device);
        entry.icon = classify(line.fsType, block);
        // An unreachable mount shows kNoMediaText; a reachable one with no block device keeps an
        // empty label.
        if (state == MountState::Unreachable)
            entry.label = std::string(kNoMediaText);
        else if (device)
            entry.label = system.volumeLabel(*device);
        // A later mount over the same point hides the earlier one.
        auto same = std::find_if(drives.begin(), drives.end(),
                                 [&](const DriveEntry& d) { return d.root == entry.root; });
        // Replacing in place keeps the first mount's position in the list.
        if (same != drives.end())
            *same = std::move(entry);
        else
            drives.push_back(std::move(entry));
    }
    for (const OpticalDrive& drive : system.opticalDrives()) {
        if (std::find(mountedDevices.begin(), mountedDevices.end(), drive.device) !=
            mountedDevices.end())
            continue;
        // Example: an unmounted drive sr0 appears as "/dev/sr0" labelled kNoMediaText.
        drives.push_back({"/dev/" + drive.name, std::string(kNoMediaText), DriveIcon::Optical});
    }
    return drives;
}

std::string volumeLabelOf(const SystemView& system, const std::string& path)
{
    auto device = system.fileSystemOf(path);
    if (!device)
        return {};
    // The mount table knows the real block device of file systems that report
    // an anonymous number (btrfs); match the mount by its number first.
    for (const MountInfoLine& line : parseMountInfo(system.mountInfo())) {
        // The first mount with this number whose block device is found decides, even when its
        // label is empty.
        if (line.device == *device) {
            if (auto block = blockDeviceOf(system, line))
                return system.volumeLabel(*block);
        }
    }
    // Without a matching mount, an anonymous number (major 0) has no label to look up.
    return device->major != 0 ? system.volumeLabel(*device) : std::string();
}

bool suitsParallelScan(const SystemView& system, const std::string& path)
{
    auto device = system.fileSystemOf(path);
    if (!device)
        return false;
    std::optional<MountInfoLine> mount;
    for (MountInfoLine& line : parseMountInfo(system.mountInfo())) {
        // parseMountInfo returns lines in table order, so the last match is the mount in force.
        if (line.device == *device)
            mount = std::move(line); // the last one: a later mount hides earlier ones
    }
    std::optional<DeviceNumber> block;
    if (mount)
        block = blockDeviceOf(system, *mount);
    else if (device->major != 0)
        block = device;
    std::optional<BlockDeviceFacts> facts;
    if (block)
        facts = system.blockDevice(*block);
    const std::string fsType = mount ? mount->fsType : std::string();
    // classify returns Fixed or Removable only when facts is set, so the dereferences below rely
    // on it.
    switch (classify(fsType, facts)) {
    case DriveIcon::Optical:
        return false;
    case DriveIcon::Network:
        return true; // bound by round trips, which overlap; the server seeks for itself
    case DriveIcon::Fixed:
    case DriveIcon::Removable:
        break;
    default:
        // No block device: memory file systems have no seeks; for overlays,
        // ZFS datasets and the like the medium is unknown.
        return fsType == "tmpfs" || fsType == "ramfs";
    }
    // Virtio disks always report rotation (the guest is told nothing about
    // the medium); their host's cache and storage serve them.
    if (facts->name.starts_with("vd"))
        return true;
    // Only a device known not to rotate qualifies: "0" in queue/rotational (such as an NVMe disk)
    // gives true, "1" or no value gives false.
    return facts->rotational.has_value() && !*facts->rotational;
}

DriveEntry folderEntry(const SystemView& system, const std::string& path)
{
    return {path, volumeLabelOf(system, path), DriveIcon::Folder};
}

// ---- LinuxSystemView -------------------------------------------------------

std::string LinuxSystemView::mountInfo() const { return readSmallFile("/proc/self/mountinfo"); }

std::optional<DeviceNumber> LinuxSystemView::deviceNumberOf(const std::string& devicePath) const
{
    struct stat st {};
    // stat follows links; anything other than a block device file gives no number.
    if (::stat(devicePath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::nullopt;
    return DeviceNumber{major(st.st_rdev), minor(st.st_rdev)};
}

// The device of the file system holding path; for btrfs it is an anonymous number, which
// volumeLabelOf resolves through the mount table.
std::optional<DeviceNumber> LinuxSystemView::fileSystemOf(const std::string& path) const
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return DeviceNumber{major(st.st_dev), minor(st.st_dev)};
}

std::optional<BlockDeviceFacts> LinuxSystemView::blockDevice(DeviceNumber device) const
{
    std::string link =
        "/sys/dev/block/" + std::to_string(device.major) + ":" + std::to_string(device.minor);
    // Example: /sys/dev/block/8:1 resolves to a path ending in block/sda/sda1, so name is "sda1"
    // and ".." is the disk sda.
    char* real = ::realpath(link.c_str(), nullptr);
    if (!real)
        return std::nullopt;
    std::string sysPath(real);
    std::free(real);
    BlockDeviceFacts facts;
    facts.name = sysPath.substr(sysPath.rfind('/') + 1);
    // The resolved sysfs path passes through the USB controller's node for USB-attached disks.
    facts.usb = sysPath.find("/usb") != std::string::npos;
    // A partition carries no removable flag of its own; its disk does.
    std::string flag = trimmed(readSmallFile(sysPath + "/removable"));
    if (flag.empty())
        flag = trimmed(readSmallFile(sysPath + "/../removable"));
    facts.removable = flag == "1";
    // A partition has no queue of its own either.
    std::string rotational = trimmed(readSmallFile(sysPath + "/queue/rotational"));
    if (rotational.empty())
        rotational = trimmed(readSmallFile(sysPath + "/../queue/rotational"));
    // Any other value leaves rotational unset, which suitsParallelScan treats as unknown.
    if (rotational == "0" || rotational == "1")
        facts.rotational = rotational == "1";
    return facts;
}

std::string LinuxSystemView::volumeLabel(DeviceNumber device) const
{
    static const std::string kFolder = "/dev/disk/by-label";
    DIR* dir = ::opendir(kFolder.c_str());
    if (!dir)
        return {};
    std::string label;
    // Each entry is a link named by the escaped label; stat follows it to the device, and the
    // first with a matching number wins. No match gives an empty label.
    while (const dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::stat((kFolder + "/" + name).c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
            major(st.st_rdev) == device.major && minor(st.st_rdev) == device.minor) {
            label = decodeLabelName(name);
            break;
        }
    }
    ::closedir(dir);
    return label;
}

std::vector<OpticalDrive> LinuxSystemView::opticalDrives() const
{
    std::vector<OpticalDrive> drives;
    DIR* dir = ::opendir("/sys/block");
    if (!dir)
        return drives;
    while (const dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        // Only sr* entries are taken; one whose dev file cannot be parsed is skipped.
        if (!name.starts_with("sr"))
            continue;
        OpticalDrive d;
        d.name = name;
        if (parseDevice(trimmed(readSmallFile("/sys/block/" + name + "/dev")), d.device))
            drives.push_back(std::move(d));
    }
    ::closedir(dir);
    // Sorted by name as strings, so sr10 comes before sr2.
    std::sort(drives.begin(), drives.end(),
              [](const OpticalDrive& a, const OpticalDrive& b) { return a.name < b.name; });
    return drives;
}

MountState LinuxSystemView::queryMount(const std::string& mountPoint) const
{
    struct stat st {};
    // A mount point that cannot be reached by stat or statvfs is reported as Unreachable rather
    // than dropped.
    if (::stat(mountPoint.c_str(), &st) != 0)
        return MountState::Unreachable;
    if (!S_ISDIR(st.st_mode))
        return MountState::NotAFolder;
    struct statvfs vfs {};
    if (::statvfs(mountPoint.c_str(), &vfs) != 0)
        return MountState::Unreachable;
    return MountState::Folder;
}

} // namespace ocat
