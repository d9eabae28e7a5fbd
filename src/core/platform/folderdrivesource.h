#pragma once

#include "platform/drivesource.h"

#include <QMutex>

namespace gavrello {

// For tests and benchmarks: drives are ordinary folders that the caller plugs in and pulls out
// (a build machine has no USB port to plug a stick into).
class FolderDriveSource final : public DriveSource {
public:
    std::vector<Drive> listDrives() const override;
    QString systemDriveRoot() const override;

    // Mounts `drive` at its root path, after the drives already there; a drive already at
    // that root path is replaced.
    void plug(const Drive& drive);
    void unplug(const QString& rootPath);
    void setSystemDriveRoot(const QString& rootPath);

private:
    mutable QMutex m_mutex;
    std::vector<Drive> m_drives;
    QString m_systemDriveRoot;
};

} // namespace gavrello
