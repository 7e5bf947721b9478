/*
 * Tests drive listing against FakeSystem, a SystemView whose mount table, device numbers,
 * block-device facts, labels, optical drives and mount states are plain maps filled by machine().
 * listDrives turns the mountinfo text into the rows a user picks from, while driveCaption,
 * folderEntry and volumeLabelOf describe single entries and paths. suitsParallelScan decides from
 * the device behind a path whether it is scanned on several threads, and parseMountInfo and
 * decodeLabelName undo the escapes of mountinfo and of label names. The last test runs listDrives
 * on the real machine through LinuxSystemView.
 */
#include "drives/DriveList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace ocat;

namespace {

// A made-up machine: a mount table and the device facts behind it.
class FakeSystem : public SystemView {
public:
    // Returned as is by mountInfo(), in the layout of /proc/self/mountinfo.
    std::string table;
    // Device file path to the device number it names, used to resolve a mount line's source.
    std::map<std::string, DeviceNumber> deviceFiles;
    // Any path to the number of the file system holding it, as stat would report.
    std::map<std::string, DeviceNumber> pathDevices;
    // Keyed by (major, minor); the last of the three flags is the rotational flag, which may be
    // unknown.
    std::map<std::pair<std::uint32_t, std::uint32_t>, BlockDeviceFacts> blocks;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> labels;
    std::vector<OpticalDrive> optical;
    std::map<std::string, MountState> states; // default: Folder

    // Every lookup below answers nullopt, an empty string or Folder for an unknown key, so leaving
    // a key out stands for a fact the system cannot give.
    std::string mountInfo() const override { return table; }
    std::optional<DeviceNumber> deviceNumberOf(const std::string& p) const override
    {
        auto it = deviceFiles.find(p);
        return it == deviceFiles.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<DeviceNumber> fileSystemOf(const std::string& p) const override
    {
        auto it = pathDevices.find(p);
        return it == pathDevices.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<BlockDeviceFacts> blockDevice(DeviceNumber d) const override
    {
        auto it = blocks.find({d.major, d.minor});
        return it == blocks.end() ? std::nullopt : std::optional(it->second);
    }
    std::string volumeLabel(DeviceNumber d) const override
    {
        auto it = labels.find({d.major, d.minor});
        return it == labels.end() ? std::string() : it->second;
    }
    std::vector<OpticalDrive> opticalDrives() const override { return optical; }
    MountState queryMount(const std::string& mp) const override
    {
        auto it = states.find(mp);
        return it == states.end() ? MountState::Folder : it->second;
    }
};

// Fields per line: mount id, parent id, major:minor, root inside the file system, mount point,
// options, optional tags, "-", type, source, options. The table mixes pseudo file systems, a bind
// mount of one file (/etc/hosts, root not "/"), a loop squashfs, two mounts on /tmp, an escaped
// space in a mount point and a line that cannot be parsed.
const char* kTable = "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                     "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
                     "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw\n"
                     "26 24 0:24 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
                     "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                     "29 28 0:26 / /run rw,nosuid - tmpfs tmpfs rw\n"
                     "30 29 0:27 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                     "31 28 8:17 / /run/media/alice/USB\\040STICK rw shared:5 - vfat /dev/sdb1 rw\n"
                     "32 28 0:40 / /home rw,relatime shared:2 - btrfs /dev/sda3 rw\n"
                     "33 28 0:41 / /mnt/share rw - nfs4 server:/export rw\n"
                     "34 28 0:42 / /tmp rw - tmpfs tmpfs rw\n"
                     "35 28 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
                     "36 28 11:0 / /media/alice/HOLIDAY ro - iso9660 /dev/sr0 ro\n"
                     "37 28 0:43 / /mnt/gone rw - cifs //nas/gone rw\n"
                     "38 28 8:2 /etc/hosts /etc/hosts rw - ext4 /dev/sda2 rw\n"
                     "39 28 0:44 / /tmp rw - ramfs ramfs rw\n"
                     "40 32 0:45 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                     "malformed line\n";

FakeSystem machine()
{
    FakeSystem s;
    s.table = kTable;
    s.deviceFiles = {{"/dev/sda2", {8, 2}},
                     {"/dev/sda3", {8, 3}},
                     {"/dev/sdb1", {8, 17}},
                     {"/dev/sr0", {11, 0}}};
    // sda2 does not spin and sda3 does, which the parallel-scan test relies on.
    s.blocks = {{{8, 2}, {"sda2", false, false, false}},
                {{8, 3}, {"sda3", false, false, true}},
                {{8, 17}, {"sdb1", true, true, true}},
                {{11, 0}, {"sr0", true, false, true}}};
    s.labels = {{{8, 2}, "SYSTEM"}, {{8, 17}, "USB STICK"}, {{11, 0}, "HOLIDAY"}};
    // Two optical drives, of which only sr0 is in the mount table; sr1 must show up as an empty
    // drive.
    s.optical = {{"sr0", {11, 0}}, {"sr1", {11, 1}}};
    // The cifs share cannot be reached and the bind-mounted file is no folder; all other mount
    // points read as folders.
    s.states = {{"/mnt/gone", MountState::Unreachable}, {"/etc/hosts", MountState::NotAFolder}};
    // The btrfs path reports the anonymous 0:40 of /home's mount line, not a block device number.
    s.pathDevices = {{"/home/alice/photos", {0, 40}}, {"/srv/data", {8, 2}}, {"/tmp/x", {0, 44}}};
    return s;
}

} // namespace

TEST(DriveList, ListsUserFileSystemsWithLabelsAndIcons)
{
    // Rows follow the mount table; /proc, /sys, /dev, /dev/shm, /run, /run/user/1000, the
    // squashfs, the /etc/hosts file, the cgroup mount and the malformed line are dropped. /home
    // shows no label because machine() gives 8:3 none.
    std::vector<DriveEntry> expected = {
        {"/", "SYSTEM", DriveIcon::Fixed},
        {"/run/media/alice/USB STICK", "USB STICK", DriveIcon::Removable},
        {"/home", "", DriveIcon::Fixed},
        {"/mnt/share", "", DriveIcon::Network},
        {"/tmp", "", DriveIcon::Other}, // ramfs mounted over the tmpfs replaces it
        {"/media/alice/HOLIDAY", "HOLIDAY", DriveIcon::Optical},
        {"/mnt/gone", "No media in drive", DriveIcon::Network},
        {"/dev/sr1", "No media in drive", DriveIcon::Optical}, // empty drive, after the mounts
    };
    // Vector equality compares the rows in order, so the order is part of the test.
    EXPECT_EQ(listDrives(machine()), expected);
}

TEST(DriveList, CaptionsAndFolderRows)
{
    // The caption is the root, a space and the label in brackets; the brackets stay even when the
    // label is empty.
    EXPECT_EQ(driveCaption({"/media/alice/DISC1", "DISC1", DriveIcon::Optical}),
              "/media/alice/DISC1 [DISC1]");
    EXPECT_EQ(driveCaption({"/", "", DriveIcon::Fixed}), "/ []");
    EXPECT_EQ(driveCaption({"/dev/sr0", "No media in drive", DriveIcon::Optical}),
              "/dev/sr0 [No media in drive]");

    FakeSystem s = machine();
    // btrfs reports an anonymous number; the label comes from its mount's device.
    s.labels[{8, 3}] = "HOME";
    EXPECT_EQ(folderEntry(s, "/home/alice/photos"),
              (DriveEntry{"/home/alice/photos", "HOME", DriveIcon::Folder}));
    // This path reports 8:2 directly, the device labelled "SYSTEM".
    EXPECT_EQ(volumeLabelOf(s, "/srv/data"), "SYSTEM");
    // ramfs has no block device and so no label; a path the system cannot place gives an empty
    // label too.
    EXPECT_EQ(volumeLabelOf(s, "/tmp/x"), "");
    EXPECT_EQ(volumeLabelOf(s, "/nowhere"), "");
}

TEST(DriveList, ParallelScanOnlyWhereNoHeadSeeks)
{
    FakeSystem s = machine();
    s.table += "41 28 254:17 / /vm rw - ext4 /dev/vdb1 rw\n"
               "42 28 0:50 / /containers rw - overlay overlay rw,lowerdir=/a,upperdir=/b\n"
               "43 28 8:33 / /data rw - xfs /dev/sdc1 rw\n"
               "44 28 253:0 / /secret rw - ext4 /dev/mapper/secret rw\n"
               "45 28 0:51 / /pool rw - zfs pool/data rw\n";
    s.deviceFiles.insert(
        {{"/dev/vdb1", {254, 17}}, {"/dev/sdc1", {8, 33}}, {"/dev/mapper/secret", {253, 0}}});
    // Virtio disks say rotational whatever backs them; sdc's flag cannot be read.
    s.blocks.insert({{{254, 17}, {"vdb1", false, false, true}},
                     {{8, 33}, {"sdc1", false, false, std::nullopt}},
                     {{253, 0}, {"dm-0", false, false, false}}});
    const std::pair<const char*, DeviceNumber> paths[] = {
        {"/srv/data", {8, 2}},                     // ext4 on a solid-state disk
        {"/home/alice/photos", {0, 40}},           // btrfs (anonymous number) on a spinning disk
        {"/run/media/alice/USB STICK/x", {8, 17}}, // a stick that reports rotation
        {"/media/alice/HOLIDAY/y", {11, 0}},       // optical
        {"/mnt/share/z", {0, 41}},                 // nfs4
        {"/tmp/x", {0, 44}},                       // ramfs
        {"/vm/a", {254, 17}},                      // virtio disk
        {"/containers/b", {0, 50}},                // overlay: the medium is unknown
        {"/data/c", {8, 33}},                      // no rotational flag
        {"/secret/d", {253, 0}},                   // device-mapper, flag taken from its disks
        {"/pool/e", {0, 51}},                      // zfs dataset: no block device
        {"/nomount/f", {0, 99}},                   // in no mount table line
    };
    for (const auto& [path, device] : paths)
        s.pathDevices[path] = device;
    // Parallel only where the medium is known not to seek: a non-rotational disk, a virtio or
    // device-mapper disk, a network or memory file system. Every unknown answers false.
    const std::pair<const char*, bool> expected[] = {
        {"/srv/data", true},
        {"/home/alice/photos", false},
        {"/run/media/alice/USB STICK/x", false},
        {"/media/alice/HOLIDAY/y", false},
        {"/mnt/share/z", true},
        {"/tmp/x", true},
        {"/vm/a", true},
        {"/containers/b", false},
        {"/data/c", false},
        {"/secret/d", true},
        {"/pool/e", false},
        {"/nomount/f", false},
        {"/unknown", false}, // cannot be stat'ed
    };
    for (const auto& [path, parallel] : expected)
        EXPECT_EQ(suitsParallelScan(s, path), parallel) << path;
    // An optical disc is read on one thread even if its drive says it does not spin.
    s.blocks[{11, 0}].rotational = false;
    EXPECT_FALSE(suitsParallelScan(s, "/media/alice/HOLIDAY/y"));
}

TEST(DriveList, DecodesEscapedNames)
{
    // \040, \011 and \134 are octal escapes for space, tab and backslash; the second line has two
    // optional tags before the "-".
    auto lines = parseMountInfo("1 2 8:1 / /a\\040b\\011c\\134d rw - ext4 /dev/x\\040y rw\n"
                                "1 2 8:1 / /e rw opt:1 opt:2 - xfs src rw\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].mountPoint, "/a b\tc\\d");
    EXPECT_EQ(lines[0].source, "/dev/x y");
    EXPECT_EQ(lines[0].device, (DeviceNumber{8, 1}));
    EXPECT_EQ(lines[1].fsType, "xfs");
    // Label names use \x followed by two hex digits; "\x2" with one digit is not an escape and
    // stays as written.
    EXPECT_EQ(decodeLabelName("MY\\x20DISC\\x2f2"), "MY DISC/2");
    EXPECT_EQ(decodeLabelName("plain\\x2"), "plain\\x2");
}

TEST(DriveList, RealSystemListsTheRootFileSystem)
{
    // Whatever this machine mounts, "/" is a real file system and listed,
    // unless it is no mount point of its own (a chroot build: sbuild, pbuilder).
    bool rootMounted = false;
    // The fifth field of each line is the mount point.
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, source, mountPoint;
        fields >> id >> parent >> device >> source >> mountPoint;
        rootMounted |= mountPoint == "/";
    }
    if (!rootMounted)
        GTEST_SKIP() << "\"/\" is not a mount point here (chroot?), so no drive can show it";
    LinuxSystemView system;
    auto drives = listDrives(system);
    bool hasRoot = false;
    for (const auto& d : drives)
        hasRoot |= d.root == "/";
    EXPECT_TRUE(hasRoot);
}
