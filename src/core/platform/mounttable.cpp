/*
 * Parses /proc/self/mountinfo into entries and picks out the mounts a user keeps files on. A mount
 * counts when it lies outside the system's folders (with /run/media let through) and is either a
 * listed network filesystem or a /dev/ device that is not a packaging image. drives then keeps one
 * entry per device number, preferring the system root and mounts of the whole filesystem.
 */
#include "platform/mounttable.h"

#include <QFile>
#include <QSet>

#include <algorithm>

namespace gavrello {

namespace {

// Matched exactly against the type field; FUSE filesystems appear as "fuse.<name>".
const QSet<QString> kNetworkFilesystems = {
    QStringLiteral("nfs"),       QStringLiteral("nfs4"),         QStringLiteral("cifs"),
    QStringLiteral("smb3"),      QStringLiteral("smbfs"),        QStringLiteral("ncpfs"),
    QStringLiteral("afs"),       QStringLiteral("ceph"),         QStringLiteral("glusterfs"),
    QStringLiteral("9p"),        QStringLiteral("fuse.sshfs"),   QStringLiteral("fuse.glusterfs"),
    QStringLiteral("fuse.rclone"), QStringLiteral("davfs"),      QStringLiteral("fuse.davfs"),
};

// Read-only images of packages and live systems, not places for the user's files.
const QSet<QString> kPackagingFilesystems = {QStringLiteral("squashfs"), QStringLiteral("erofs")};

// The system's own trees; a mount at or below them is not a drive of the user.
const QString kSystemFolders[] = {
    QStringLiteral("/boot"), QStringLiteral("/efi"), QStringLiteral("/proc"), QStringLiteral("/sys"),
    QStringLiteral("/dev"),  QStringLiteral("/run"), QStringLiteral("/snap"), QStringLiteral("/usr"),
    QStringLiteral("/var"),  QStringLiteral("/tmp"),
};
// Where desktops mount removable media on some distributions.
const QString kRunMedia = QStringLiteral("/run/media");

bool isAtOrBelow(const QString& path, const QString& folder)
{
    // The added slash keeps "/usr2" from counting as below "/usr".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool isSystemFolder(const QString& mountPoint)
{
    // Checked first because /run/media lies below /run, which is otherwise excluded.
    if (isAtOrBelow(mountPoint, kRunMedia))
        return false;
    for (const QString& folder : kSystemFolders) {
        if (isAtOrBelow(mountPoint, folder))
            return true;
    }
    return false;
}

// Fields escape space, tab, line feed and backslash as three octal digits ("\040").
QString decodeField(const QByteArray& field)
{
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three octal digits must follow the backslash: "\040" is 32, a space. Non-octal text and
        // values of 256 or more are kept as written.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                decoded.append(char(value));
                i += 3;
                continue;
            }
        }
        decoded.append(field[i]);
    }
    return QFile::decodeName(decoded);
}

bool isDriveMount(const MountEntry& entry)
{
    // System folders are excluded before anything else, even network shares mounted under them.
    if (isSystemFolder(entry.mountPoint))
        return false;
    if (MountTable::isNetworkFilesystem(entry.fsType))
        return true;
    // Pseudo filesystems such as proc have no /dev/ source and drop out here.
    return entry.source.startsWith(QLatin1String("/dev/")) && !kPackagingFilesystems.contains(entry.fsType);
}

} // namespace

MountTable MountTable::parse(const QByteArray& mountinfo)
{
    MountTable table;
    for (const QByteArray& line : mountinfo.split('\n')) {
        // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue": the
        // optional fields end at the lone "-".
        const QList<QByteArray> fields = line.split(' ');
        // Fields 0 to 5 are fixed (two IDs, device, root, mount point, options), so the search for
        // "-" starts at 6. Type and source are the two fields after it, and short or blank lines
        // are skipped.
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        if (fields.size() < 6 || separator < 0 || separator + 2 >= fields.size())
            continue;
        // The fields go in MountEntry's order: device, root, mount point, type, source.
        table.m_entries.push_back({QString::fromLatin1(fields[2]), decodeField(fields[3]), decodeField(fields[4]),
                                   decodeField(fields[separator + 1]), decodeField(fields[separator + 2])});
    }
    return table;
}

MountTable MountTable::current()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

std::vector<MountEntry> MountTable::drives(const QString& systemRoot) const
{
    std::vector<MountEntry> drives;
    for (const MountEntry& entry : m_entries) {
        if (!isDriveMount(entry))
            continue;
        // Entries with the same device number are one filesystem. The first one keeps its position
        // in the list; only its contents may be replaced.
        const auto same = std::find_if(drives.begin(), drives.end(),
                                       [&](const MountEntry& drive) { return drive.device == entry.device; });
        if (same == drives.end()) {
            drives.push_back(entry);
            continue;
        }
        // A kept entry at systemRoot is never replaced. Otherwise a later mount wins if it is at
        // systemRoot, or if it mounts the whole filesystem (root "/") where the kept one mounts
        // only a folder. E.g. btrfs at /data with root "/@data", then at /mnt/pool with root "/":
        // /mnt/pool is kept.
        const bool better = same->mountPoint != systemRoot
            && (entry.mountPoint == systemRoot || (same->root != QLatin1String("/") && entry.root == QLatin1String("/")));
        if (better)
            *same = entry;
    }
    return drives;
}

bool MountTable::isNetworkFilesystem(const QString& fsType)
{
    return kNetworkFilesystems.contains(fsType);
}

} // namespace gavrello
