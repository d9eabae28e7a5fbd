#include "safety/backupscheduler.h"

#include "app/appstate.h"
#include "app/detachedtask.h"
#include "catalogue/appdatabase.h"

using namespace std::chrono_literals;

namespace gavrello {

namespace {
// The drive's own scan runs now, whatever its type and the time of its last scan.
constexpr ScanOptions kScanNow{ScanUrgency::Forced, DailyLimit::Ignore, ScanMode::NewFilesOnly};
} // namespace

BackupScheduler::BackupScheduler(AppState& state)
    : m_state(state)
{
    m_timer.setInterval(1s);
    connect(&m_timer, &QTimer::timeout, this, &BackupScheduler::tick);
}

void BackupScheduler::scheduleBackupScan(QString volumeId, QString scanFrom, QString type)
{
    m_timer.stop();
    m_volumeId = std::move(volumeId);
    m_scanFrom = std::move(scanFrom);
    m_type = std::move(type);
    m_state.setBackupCountdownActive(true);
    m_state.setBackupCountdown(kCountdownSeconds);
    m_state.setWarningText(QString());
    m_timer.start();
}

void BackupScheduler::skip()
{
    m_timer.stop();
    m_state.setBackupCountdownActive(false);
}

void BackupScheduler::tick()
{
    if (m_state.isDisposed()) {
        m_timer.stop();
        return;
    }
    if (m_state.backupCountdown() > 1) {
        m_state.setBackupCountdown(m_state.backupCountdown() - 1);
        return;
    }
    m_timer.stop();
    m_state.setBackupCountdownActive(false);
    m_state.setIsScanning(true);
    m_state.setScanFileCount(0);
    startDetached(runSequence(m_volumeId, m_scanFrom, m_type));
}

QCoro::Task<> BackupScheduler::runSequence(QString volumeId, QString scanFrom, QString type)
{
    try {
        co_await m_state.scanVolumeFiles(volumeId, scanFrom, type, kScanNow);
    } catch (...) {
        // The steps after a failed scan do not run, but the scan is over.
        if (!m_state.isDisposed())
            m_state.setIsScanning(false);
        throw;
    }
    if (m_state.isDisposed())
        co_return;
    m_state.setIsScanning(false);
    co_await m_state.refreshPinsFromDb();
    if (m_state.isDisposed())
        co_return;
    startDetached(m_state.checkStaleVolumes());

    co_await m_state.applyPendingDeletionsOnBackup(volumeId);
    co_await m_state.checkOrphansOnBackup(volumeId);
    if (m_state.isDisposed())
        co_return;

    const SqlParams byId{volumeId};
    const std::optional<Volume> volume = co_await m_state.db().volumeWhere(QStringLiteral("id = ?"), byId);
    // A backup already running (to this drive or another) is not joined by a second one.
    if (!volume || !volume->backupPath || m_state.isBackingUp() || m_state.isDisposed())
        co_return;
    co_await m_state.backupToVolume(volumeId, *volume->backupPath);
    if (!m_state.isDisposed())
        co_await m_state.refreshPinsFromDb();
}

} // namespace gavrello
