#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace gavrello {

// One line of /proc/self/mountinfo.
struct MountEntry {
    QString device;     // "major:minor" of the filesystem
    QString root;       // the folder of the filesystem that is mounted here ("/" for all of it)
    QString mountPoint;
    QString fsType;
    QString source;     // "/dev/sdb1", "server:/export", "proc"...

    bool operator==(const MountEntry&) const = default;
};

// The mount table of the process, and which of its mounts are drives a user keeps files on.
class MountTable {
public:
    static MountTable parse(const QByteArray& mountinfo);
    // The table of this process; empty when it cannot be read.
    static MountTable current();

    const std::vector<MountEntry>& entries() const { return m_entries; }

    // The mounts that are drives, one per filesystem, in mount order: block-device and network
    // filesystems, without pseudo and packaging filesystems and without the system's own
    // folders (/boot, /usr, /var, /run but /run/media...). A filesystem mounted several times
    // (bind mounts, subvolumes) counts once: at `systemRoot` when it is mounted there, else
    // where all of it is mounted, else at its first mount.
    std::vector<MountEntry> drives(const QString& systemRoot) const;

    static bool isNetworkFilesystem(const QString& fsType);

private:
    std::vector<MountEntry> m_entries;
};

} // namespace gavrello
