#pragma once

#include <QString>

#include <vector>

namespace gavrello {

// One mounted drive as the volume registry sees it.
struct Drive {
    // Where it is mounted: the root of every path on it.
    QString rootPath;
    // "removable" (USB sticks, SD cards, hot-plug disks), "network" or "internal".
    QString type;
    // What identifies the filesystem wherever it is mounted (its UUID; for a network share,
    // the share); empty when it cannot be read, and such a drive is left alone.
    QString serialNumber;
    // The filesystem's label; may be empty.
    QString volumeName;
    qint64 totalSize = 0;
    qint64 freeSize = 0;

    bool operator==(const Drive&) const = default;
};

// The drives of the machine.
class DriveSource {
public:
    virtual ~DriveSource() = default;

    // The mounted drives, in mount order. Blocking (it reads the system's tables and the
    // filesystems' headers): call it off the Qt loop. Thread-safe.
    virtual std::vector<Drive> listDrives() const = 0;

    // The root path of the system drive: the drive that holds the user's home folder.
    virtual QString systemDriveRoot() const = 0;
};

} // namespace gavrello
