/*
 * Checks MountTable against text laid out like /proc/self/mountinfo. parse keeps five fields from
 * each well-formed line: the major:minor device, the root inside the filesystem, the mount point,
 * the type and the source. It drops lines it cannot read. drives chooses the user's filesystems
 * from those entries, given the home path, and keeps one entry per device. isNetworkFilesystem
 * classifies a filesystem by its type name.
 */
#include "platform/mounttable.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

// Reduces entries to their mount points, in order, so that a failure prints a readable list.
QStringList mountPointsOf(const std::vector<MountEntry>& entries)
{
    QStringList points;
    for (const MountEntry& entry : entries)
        points << entry.mountPoint;
    return points;
}

TEST(MountTable, ReadsTheFieldsAroundTheOptionalOnes)
{
    // Optional fields such as master:1 or shared:5 sit between the options and the lone dash, so
    // their number varies: one, none, then two. The fields read after the dash must still line up.
    // "garbage", a line that ends at the dash and the empty line all lack fields and are dropped.
    const MountTable table = MountTable::parse(
        "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "50 27 8:17 / /media/anna/My\\040Photos rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
        "garbage\n"
        "51 27 8:18 / /incomplete rw -\n"
        "\n");
    // The mountinfo escape \040 in the third mount point comes back as a space.
    const std::vector<MountEntry> expected = {
        {"98:0", "/mnt1", "/mnt2", "ext3", "/dev/root"},
        {"254:0", "/", "/", "ext4", "/dev/vda"},
        {"8:17", "/", "/media/anna/My Photos", "vfat", "/dev/sdb1"},
    };
    EXPECT_EQ(table.entries(), expected);
}

TEST(MountTable, DrivesAreTheUsersFilesystemsOncePerFilesystem)
{
    // Each line is there for a reason, given after it.
    const MountTable table = MountTable::parse(
        "21 27 0:20 / /proc rw - proc proc rw\n"                           // pseudo
        "22 27 0:21 / /sys rw - sysfs sysfs rw\n"                          // pseudo
        "23 27 0:6 / /dev rw - devtmpfs devtmpfs rw\n"                     // pseudo
        "25 23 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"                      // memory
        "27 1 8:2 / / rw - ext4 /dev/sda2 rw\n"                            // the system's disk
        "28 27 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"                   // the system's own
        "29 27 7:3 / /snap/core/100 ro - squashfs /dev/loop3 ro\n"         // a package image
        "30 27 0:40 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
        "31 27 8:3 / /home rw - ext4 /dev/sda3 rw\n"                       // a second disk
        "32 27 8:3 /anna/shared /srv/shared rw - ext4 /dev/sda3 rw\n"      // bound again: once
        "33 27 8:17 / /media/anna/FOTO rw - vfat /dev/sdb1 rw\n"           // a stick
        "34 27 8:33 / /run/media/anna/SD rw - exfat /dev/sdc1 rw\n"        // a card, mounted below /run
        "35 27 0:50 / /run/user/1000 rw - tmpfs tmpfs rw\n"                // memory below /run
        "36 27 0:51 / /mnt/nas rw - nfs4 nas:/export rw\n"                 // a network share
        "37 27 0:52 / /mnt/smb rw - cifs //server/share rw\n"              // another
        "38 27 0:53 / /home/anna/remote rw - fuse.sshfs anna@host: rw\n"   // and another
        "39 27 0:54 / /home/anna/.cache/doc rw - fuse.portal portal rw\n"  // a desktop helper
        "40 27 8:49 / /tmp/scratch rw - ext4 /dev/sdd1 rw\n"               // the system's own
        "41 27 8:65 / /media/anna/NTFS rw - fuseblk /dev/sde1 rw\n");      // a disk through FUSE
    // The expected list keeps the order of the table. These drop out: pseudo and memory
    // filesystems (even below /run), the package image, the overlay, /boot/efi, /tmp/scratch and
    // the fuse.portal helper. /srv/shared goes because device 8:3 already counts at /home. Network
    // shares and the fuseblk disk stay.
    EXPECT_EQ(mountPointsOf(table.drives("/")),
              (QStringList{"/", "/home", "/media/anna/FOTO", "/run/media/anna/SD", "/mnt/nas", "/mnt/smb",
                           "/home/anna/remote", "/media/anna/NTFS"}));
}

TEST(MountTable, AFilesystemMountedTwiceCountsWhereTheHomeIsElseWhereAllOfItIs)
{
    // Subvolumes of one filesystem show one device: the one holding the home is the system drive.
    const MountTable subvolumes = MountTable::parse("27 1 0:30 /@ / rw - btrfs /dev/sda2 rw\n"
                                                    "28 27 0:30 /@home /home rw - btrfs /dev/sda2 rw\n");
    // Both subvolumes report device 0:30. With the home at /home only that mount survives, and
    // with the home at / only the root survives.
    EXPECT_EQ(mountPointsOf(subvolumes.drives("/home")), QStringList{"/home"});
    EXPECT_EQ(mountPointsOf(subvolumes.drives("/")), QStringList{"/"});

    const MountTable bound = MountTable::parse("40 27 8:17 /Foto /srv/foto rw - ext4 /dev/sdb1 rw\n"
                                               "41 27 8:17 / /media/anna/DISCO rw - ext4 /dev/sdb1 rw\n");
    // Device 8:17 is mounted twice and neither mount holds the home. The mount of the filesystem's
    // own root wins over the bound /Foto folder, even though it comes second.
    EXPECT_EQ(mountPointsOf(bound.drives("/")), QStringList{"/media/anna/DISCO"});
}

TEST(MountTable, NetworkFilesystems)
{
    // fuse.sshfs counts as network while fuse.portal and fuseblk do not, so a fuse prefix alone
    // does not decide.
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "9p"})
        EXPECT_TRUE(MountTable::isNetworkFilesystem(type)) << type;
    for (const char* type : {"ext4", "vfat", "fuseblk", "tmpfs", "fuse.portal"})
        EXPECT_FALSE(MountTable::isNetworkFilesystem(type)) << type;
}

} // namespace
