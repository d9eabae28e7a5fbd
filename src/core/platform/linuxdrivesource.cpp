/*
 * Builds the drive list from the process's mount table. Each mount that MountTable reports as a
 * drive is classed as network, removable or internal from its filesystem type and its sysfs device
 * path. It is then given a UUID and a label and measured with statvfs. Identity comes from
 * libblkid reading the filesystem header, and falls back to matching the device number against
 * udev's /dev/disk links; network shares use their source instead. Lookups degrade to empty
 * strings or zero sizes rather than throwing.
 */
#include "platform/linuxdrivesource.h"

#include "platform/mounttable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <blkid.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <memory>
#include <optional>

namespace gavrello {

namespace {

// These three strings are the only values listDrives puts in Drive::type.
const QString kRemovable = QStringLiteral("removable");
const QString kNetwork = QStringLiteral("network");
const QString kInternal = QStringLiteral("internal");

struct Identity {
    QString uuid;
    QString label;
};

// A file that cannot be opened yields an empty string, which callers treat as absent.
QString readTrimmed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The block device's folder in sysfs, e.g. /sys/devices/pci…/usb1/…/block/sdb/sdb1.
QString sysfsFolder(const QString& device)
{
    // /sys/dev/block/<major:minor> is a symlink into the device tree; resolving it exposes the bus
    // path. A device with no entry yields an empty string.
    return QFileInfo(QStringLiteral("/sys/dev/block/") + device).canonicalFilePath();
}

// USB and MMC (SD card) devices, and disks the kernel flags as removable.
bool isRemovable(const QString& device)
{
    const QString folder = sysfsFolder(device);
    if (folder.isEmpty())
        return false;
    // Any device whose resolved path passes through a USB or MMC host counts as removable without
    // reading further.
    if (folder.contains(QLatin1String("/usb")) || folder.contains(QLatin1String("/mmc_host/")))
        return true;
    // A partition's folder holds a "partition" file and sits inside its disk's folder, which holds
    // the flag: .../block/sdb/sdb1 reads .../block/sdb/removable.
    const QString disk = QFileInfo::exists(folder + QStringLiteral("/partition")) ? QFileInfo(folder).path() : folder;
    return readTrimmed(disk + QStringLiteral("/removable")) == QLatin1String("1");
}

// The device node: the mount table may name it "/dev/root", which rarely exists.
QString deviceNode(const MountEntry& mount)
{
    const QString uevent = readTrimmed(sysfsFolder(mount.device) + QStringLiteral("/uevent"));
    for (const QString& line : uevent.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("DEVNAME=")))
            return QStringLiteral("/dev/") + line.mid(8);
    }
    return mount.source;
}

std::optional<Identity> probe(const QString& node)
{
    const QByteArray path = QFile::encodeName(node);
    // The probe is null when the node cannot be opened, e.g. by an ordinary user on a raw disk.
    // The deleter frees the probe on every return.
    const std::unique_ptr<blkid_struct_probe, void (*)(blkid_probe)> probe(
        blkid_new_probe_from_filename(path.constData()), blkid_free_probe);
    if (!probe)
        return std::nullopt;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL);
    // Any result other than a clean match gives up here and leaves identification to the udev
    // links.
    if (blkid_do_safeprobe(probe.get()) != 0)
        return std::nullopt;
    Identity identity;
    const char* value = nullptr;
    // A filesystem found without a UUID or a label still returns here with that field empty, and
    // the udev links are not consulted.
    if (blkid_probe_lookup_value(probe.get(), "UUID", &value, nullptr) == 0)
        identity.uuid = QString::fromUtf8(value);
    if (blkid_probe_lookup_value(probe.get(), "LABEL", &value, nullptr) == 0)
        identity.label = QString::fromUtf8(value);
    return identity;
}

// udev names its links after the value, with unsafe bytes as "\xHH".
QString decodeLinkName(const QString& name)
{
    QByteArray decoded;
    const QByteArray raw = QFile::encodeName(name);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // An escape needs two more bytes after "\x", and one that does not parse as hex is copied
        // as it stands; "My\x20Disk" becomes "My Disk".
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
            bool ok = false;
            const int value = raw.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                decoded.append(char(value));
                i += 3;
                continue;
            }
        }
        decoded.append(raw[i]);
    }
    return QString::fromUtf8(decoded);
}

// The name of the link in `folder` that points at the device `rdev`.
QString linkNameFor(const QString& folder, dev_t rdev)
{
    // The System filter lists the symlinks, and stat follows each one to the block device it
    // names. The first link carrying the mount's device number wins.
    QDirIterator links(folder, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (links.hasNext()) {
        const QString link = links.next();
        struct stat target;
        if (::stat(QFile::encodeName(link).constData(), &target) == 0 && S_ISBLK(target.st_mode)
            && target.st_rdev == rdev)
            return decodeLinkName(links.fileName());
    }
    return {};
}

Identity fromUdevLinks(const QString& device)
{
    // device has the form "major:minor", e.g. "8:17" becomes makedev(8, 17). Any other shape gives
    // an empty identity.
    const QStringList numbers = device.split(QLatin1Char(':'));
    if (numbers.size() != 2)
        return {};
    const dev_t rdev = makedev(numbers[0].toUInt(), numbers[1].toUInt());
    return {linkNameFor(QStringLiteral("/dev/disk/by-uuid"), rdev), linkNameFor(QStringLiteral("/dev/disk/by-label"), rdev)};
}

Identity identityOf(const MountEntry& mount)
{
    // A share has no local device to probe. Its source, e.g. "server:/export", serves as the
    // serial, and it gets no label.
    if (MountTable::isNetworkFilesystem(mount.fsType))
        return {mount.source, {}};
    if (const std::optional<Identity> probed = probe(deviceNode(mount)))
        return *probed;
    return fromUdevLinks(mount.device);
}

} // namespace

std::vector<Drive> LinuxDriveSource::listDrives() const
{
    std::vector<Drive> drives;
    // Passing the system root makes a filesystem that is mounted there appear at that mount rather
    // than at another bind of it.
    for (const MountEntry& mount : MountTable::current().drives(systemDriveRoot())) {
        // A single file bound into place (containers do this) is no drive.
        if (!QFileInfo(mount.mountPoint).isDir())
            continue;
        Drive drive;
        drive.rootPath = mount.mountPoint;
        drive.type = MountTable::isNetworkFilesystem(mount.fsType) ? kNetwork
            : isRemovable(mount.device)                              ? kRemovable
                                                                     : kInternal;
        const Identity identity = identityOf(mount);
        drive.serialNumber = identity.uuid;
        drive.volumeName = identity.label;
        struct statvfs space;
        if (::statvfs(QFile::encodeName(mount.mountPoint).constData(), &space) == 0) {
            // f_frsize is the unit of the block counts: 1,000,000 blocks of 4096 bytes is
            // 4,096,000,000 bytes. f_bavail counts only space open to unprivileged users. A failed
            // statvfs leaves both sizes at 0.
            drive.totalSize = qint64(space.f_blocks) * qint64(space.f_frsize);
            drive.freeSize = qint64(space.f_bavail) * qint64(space.f_frsize);
        }
        drives.push_back(std::move(drive));
    }
    return drives;
}

QString LinuxDriveSource::systemDriveRoot() const
{
    // The root of the mount that holds the home folder, e.g. "/home" when home is its own
    // partition.
    return QStorageInfo(QDir::homePath()).rootPath();
}

} // namespace gavrello
