#pragma once

#include "platform/drivesource.h"

#include <QCoroTask>
#include <QString>

namespace gavrello {

class AppState;
class VolumeRegistry;
struct Volume;

// The questions about a drive and what each answer does. The drive's question must be claimed
// in the registry before one of them is shown; it is released as soon as it is answered.
class DriveDialogs {
public:
    static constexpr int kReconnectSeconds = 5;

    DriveDialogs(AppState& state, VolumeRegistry& registry);

    // The drive that holds the home folder, not yet registered: scan the standard folders?
    QCoro::Task<> showSystemDriveQuestion(Drive drive);
    // A new drive: ignore it, keep backups on it, or index it as a main archive.
    QCoro::Task<> showDriveDialog(Drive drive);
    // A known removable drive came back at `rootPath`; answers itself after five seconds.
    QCoro::Task<> showReconnectDialog(Volume volume, QString rootPath, QString questionKey);

    QCoro::Task<> scanAndBackupVolume(Volume volume, QString rootPath);
    QCoro::Task<> backupOnlyVolume(Volume volume);

    // "{volumeName} ({rootPath})", or the root path alone when the drive has no name.
    static QString displayName(const QString& volumeName, const QString& rootPath);
    // Whole gigabytes (2^30 bytes), rounded.
    static qint64 gigabytes(qint64 bytes);

private:
    // Scans freshly registered volumes at once, with the progress shown.
    QCoro::Task<> scanRegistered(std::vector<std::pair<QString, QString>> idsAndRoots, QString type);

    AppState& m_state;
    VolumeRegistry& m_registry;
};

} // namespace gavrello
