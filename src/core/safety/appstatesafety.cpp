// AppState's operations of the backup and safety subsystem.

#include "app/appstate.h"
#include "app/detachedtask.h"
#include "catalogue/appdatabase.h"
#include "safety/backuprun.h"
#include "safety/backupscheduler.h"

namespace gavrello {

QCoro::Task<> AppState::backupToVolume(QString volumeId, QString backupPath)
{
    BackupRun run(*this, std::move(volumeId), std::move(backupPath));
    co_await run.run();
}

void AppState::scheduleBackupScan(QString volumeId, QString scanFrom, QString type)
{
    m_backupScheduler->scheduleBackupScan(std::move(volumeId), std::move(scanFrom), std::move(type));
}

void AppState::skipBackupCountdown()
{
    m_backupScheduler->skip();
}

QCoro::Task<> AppState::backupToAllVolumes()
{
    const std::vector<Volume> volumes = co_await m_db->volumes();
    if (m_disposed)
        co_return;
    // Side by side, not one after the other: each run shows its own progress while it goes.
    for (const Volume& volume : volumes) {
        if (volume.isBackup && volume.backupPath)
            startDetached(backupToVolume(volume.id, *volume.backupPath));
    }
}

void AppState::startBackupToAllVolumes()
{
    startDetached(backupToAllVolumes());
}

} // namespace gavrello
