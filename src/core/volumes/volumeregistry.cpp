/*
 * Keeps the catalogue's volumes in step with the drives the watcher finds. checkAndRegisterVolume
 * looks a drive up by serial number. For a system drive it matches by prefix, so volumes of its
 * standard folders also match. An unknown drive gets a question through DriveDialogs, started on a
 * later event-loop turn. A known drive has its path, last-seen time and sizes refreshed, and may
 * start a reconnect question or a backup scan. m_pendingQuestions holds the serial numbers with a
 * question open, so one drive is never asked about twice at a time. registerVolume inserts a new
 * row, or gives an existing row with the same serial number the new role, and then optionally
 * starts a scan.
 */
#include "volumes/volumeregistry.h"

#include "app/appstate.h"
#include "app/detachedtask.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "platform/platform.h"
#include "volumes/drivedialogs.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QUuid>

using namespace std::chrono_literals;

namespace gavrello {

namespace {

// Compared with the stored volume type: only removable volumes get the reconnect question.
const QString kRemovable = QStringLiteral("removable");
// 24 hours in milliseconds: a backup scanned within this time is not started again at start-up.
constexpr qint64 kRecentScanMs = 24 * 60 * 60 * 1000;

// Gives the text "true" or "false" for the registration log line.
QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// DriveDialogs gets this registry so that its dialogs can call back into it.
VolumeRegistry::VolumeRegistry(AppState& state)
    : m_state(state)
    , m_dialogs(std::make_unique<DriveDialogs>(state, *this))
{
}

// Defined here, where DriveDialogs is complete, because the unique_ptr needs the full type to
// delete it.
VolumeRegistry::~VolumeRegistry() = default;

QString VolumeRegistry::newVolumeId()
{
    // WithoutBraces gives the plain 36-character form, without the "{}".
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Checks and inserts in one step. The caller that gets true owns the claim and must see that
// releaseQuestion is called when the question ends.
bool VolumeRegistry::claimQuestion(const QString& serialNumber)
{
    if (m_pendingQuestions.contains(serialNumber))
        return false;
    m_pendingQuestions.insert(serialNumber);
    return true;
}

void VolumeRegistry::releaseQuestion(const QString& serialNumber)
{
    m_pendingQuestions.remove(serialNumber);
}

// Takes the drive by value because it is moved into a detached question task that outlives this
// call.
QCoro::Task<> VolumeRegistry::checkAndRegisterVolume(Drive drive, Connection connection)
{
    // A drive with no serial number cannot be matched to a row, so it is neither looked up nor
    // asked about.
    if (drive.serialNumber.isEmpty())
        co_return;
    const QString entry = drive.rootPath + QLatin1Char('|') + drive.type;
    logPrint(QStringLiteral("driveInfo: ") + entry);
    logPrint(QStringLiteral("parts: [%1, %2]").arg(drive.rootPath, drive.type));
    logPrint(QStringLiteral("type risultante: ") + drive.type);

    // The system drive may be registered as one volume per standard folder, whose serial
    // numbers begin with the drive's.
    const bool isSystemDrive = drive.rootPath == m_state.platform().drives.systemDriveRoot();
    // The prefix form binds the serial twice, once for length(?) and once for the comparison.
    // Example: for serial "S1", rows "S1" and any "S1…" both match.
    const QString condition = isSystemDrive ? QStringLiteral("substr(serial_number, 1, length(?)) = ?")
                                            : QStringLiteral("serial_number = ?");
    SqlParams bySerial{drive.serialNumber};
    if (isSystemDrive)
        bySerial.push_back(drive.serialNumber);
    const std::optional<Volume> volume = co_await m_state.db().volumeWhere(condition, std::move(bySerial));
    // The state may have been disposed during the query; nothing may be started after that.
    if (m_state.isDisposed())
        co_return;

    if (!volume) {
        // Another question for this serial is already open, for example from an earlier poll, so
        // no second one is started.
        if (!claimQuestion(drive.serialNumber))
            co_return;
        // Started detached so the watcher's loop over drives does not wait for the user's answer.
        if (isSystemDrive)
            startDetached(askAboutSystemDrive(std::move(drive)));
        else
            startDetached(askAboutNewDrive(std::move(drive)));
        co_return;
    }
    // An ignored volume is not refreshed either, so its last-seen time stays as it was.
    if (volume->ignored)
        co_return;
    co_await refreshKnownVolume(*volume, std::move(drive), connection);
}

QCoro::Task<> VolumeRegistry::refreshKnownVolume(Volume volume, Drive drive, Connection connection)
{
    // One timestamp serves both as the new last-seen value and as the reference for the
    // recent-scan test below.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    VolumeChanges seenNow{{VolumeColumn::RootPath, drive.rootPath},
                          {VolumeColumn::LastSeen, now},
                          {VolumeColumn::TotalSize, drive.totalSize},
                          {VolumeColumn::FreeSize, drive.freeSize}};
    SqlParams byId{volume.id};
    co_await m_state.db().updateVolumes(std::move(seenNow), QStringLiteral("id = ?"), std::move(byId));
    logPrint(QStringLiteral("Volume già noto: %1 su %2").arg(volume.label, drive.rootPath));
    if (m_state.isDisposed())
        co_return;

    // A volume that is not a backup, or has no scan folder, gets no automatic scan. A removable
    // one gets a reconnect question instead, unless one is already pending for this serial.
    if (!volume.isBackup || !volume.scanFrom) {
        if (volume.type == kRemovable && claimQuestion(drive.serialNumber))
            startDetached(askAboutReconnectedDrive(std::move(volume), std::move(drive)));
        co_return;
    }
    // A missing last-scan time counts as not recent, so such a backup always starts.
    const bool scannedRecently = volume.lastScanned && now - *volume.lastScanned < kRecentScanMs;
    // Only the start-up pass honours the 24-hour rule; a drive plugged in while running always
    // schedules its backup.
    if (connection == Connection::AtStartup && scannedRecently) {
        logPrint(QStringLiteral("[Backup] Scansionato nelle ultime 24h, skip avvio automatico"));
        co_return;
    }
    // After the next frame, like the questions.
    AppState* state = &m_state;
    // The lambda captures copies of the id, folder and type, because the coroutine's volume is
    // gone by the time it runs. With state as the context object, the call is dropped if the state
    // object is destroyed first.
    QTimer::singleShot(0, state, [state, id = volume.id, scanFrom = *volume.scanFrom, type = volume.type] {
        if (!state->isDisposed())
            state->scheduleBackupScan(id, scanFrom, type);
    });
}

// Each ask function first yields to the event loop, so it runs after checkAndRegisterVolume has
// returned. If the state was disposed meanwhile, the claim is given back so the serial is not left
// blocked.
QCoro::Task<> VolumeRegistry::askAboutSystemDrive(Drive drive)
{
    co_await QCoro::sleepFor(0ms);
    if (m_state.isDisposed()) {
        releaseQuestion(drive.serialNumber);
        co_return;
    }
    co_await m_dialogs->showSystemDriveQuestion(std::move(drive));
}

QCoro::Task<> VolumeRegistry::askAboutNewDrive(Drive drive)
{
    co_await QCoro::sleepFor(0ms);
    if (m_state.isDisposed()) {
        releaseQuestion(drive.serialNumber);
        co_return;
    }
    co_await m_dialogs->showDriveDialog(std::move(drive));
}

QCoro::Task<> VolumeRegistry::askAboutReconnectedDrive(Volume volume, Drive drive)
{
    co_await QCoro::sleepFor(0ms);
    if (m_state.isDisposed()) {
        releaseQuestion(drive.serialNumber);
        co_return;
    }
    // The dialog is given only the drive's root path and serial number besides the stored volume.
    co_await m_dialogs->showReconnectDialog(std::move(volume), drive.rootPath, drive.serialNumber);
}

// An empty serial number skips the lookup, so such a registration always inserts a new row under
// registration.id.
QCoro::Task<QString> VolumeRegistry::registerVolume(VolumeRegistration registration, AfterRegistration after)
{
    std::optional<Volume> existing;
    if (!registration.serialNumber.isEmpty()) {
        SqlParams bySerial{registration.serialNumber};
        existing = co_await m_state.db().volumeWhere(QStringLiteral("serial_number = ?"), std::move(bySerial));
    }
    QString id;
    if (existing) {
        // The returned id is the existing row's, not registration.id, so callers must use the
        // returned value.
        id = co_await giveRoleToExisting(*existing, registration);
    } else {
        Volume volume;
        volume.id = registration.id;
        volume.label = registration.label;
        volume.type = registration.type;
        volume.rootPath = registration.rootPath;
        volume.serialNumber = registration.serialNumber;
        volume.scanFrom = registration.scanFrom;
        volume.ignored = registration.ignored;
        // Only last-seen is set; the new volume has no last-scan time until its first scan.
        volume.lastSeen = QDateTime::currentMSecsSinceEpoch();
        volume.totalSize = registration.totalSize;
        volume.freeSize = registration.freeSize;
        volume.isBackup = registration.isBackup;
        volume.backupPath = registration.backupPath;
        co_await m_state.db().insertVolume(std::move(volume));
        logPrint(QStringLiteral("Volume registrato: %1 (%2) su %3 isBackup=%4")
                     .arg(registration.label, registration.type, registration.rootPath, yesNo(registration.isBackup)));
        // The insert keeps the caller's id, which is why it can be returned as is.
        id = registration.id;
    }

    // An ignored volume, a caller that scans by itself, or a disposed state all end here with the
    // id but nothing started.
    if (registration.ignored || after == AfterRegistration::CallerScans || m_state.isDisposed())
        co_return id;
    // Without a scan folder the whole drive is scanned from its root path.
    const QString scanFrom = registration.scanFrom.value_or(registration.rootPath);
    // A backup volume gets its scheduled backup scan; any other volume gets a detached scan with
    // default options.
    if (registration.isBackup)
        m_state.scheduleBackupScan(id, scanFrom, registration.type);
    else
        startDetached(m_state.scanVolumeFiles(id, scanFrom, registration.type, ScanOptions{}));
    co_return id;
}

QCoro::Task<QString> VolumeRegistry::giveRoleToExisting(Volume existing, VolumeRegistration registration)
{
    // Choosing a role again for a known drive ("Opzioni...") keeps one row per drive: the
    // row takes the new role and keeps its copies, whose status follows the backup flag.
    const QString id = existing.id;
    // Worked out before the update, while the existing row still holds its old backup flag.
    const bool backupChanged = existing.isBackup != registration.isBackup;
    // The lambda captures the registration by value because it runs inside the transaction after
    // this frame has moved on. The label, type and serial number are not in the update, so the row
    // keeps them.
    QCoro::Task<> update = m_state.db().transaction([id, backupChanged, registration](SqlConnection& connection) {
        updateVolumesWhere(connection,
                           {{VolumeColumn::RootPath, registration.rootPath},
                            {VolumeColumn::LastSeen, QDateTime::currentMSecsSinceEpoch()},
                            {VolumeColumn::TotalSize, registration.totalSize},
                            {VolumeColumn::FreeSize, registration.freeSize},
                            {VolumeColumn::ScanFrom, registration.scanFrom},
                            {VolumeColumn::Ignored, registration.ignored},
                            {VolumeColumn::IsBackup, registration.isBackup},
                            {VolumeColumn::BackupPath, registration.backupPath}},
                           QStringLiteral("id = ?"), {id});
        // The copy status changes only when the backup flag flips, so re-choosing the same role
        // leaves the copies as they are.
        if (backupChanged)
            connection.execute(QStringLiteral("UPDATE file_copies SET status = ? WHERE volume_id = ?"),
                               {queries::copyStatusFor(registration.isBackup), id});
    });
    co_await std::move(update);
    logPrint(QStringLiteral("Volume già noto (dedup): ") + existing.label);
    co_return id;
}

} // namespace gavrello
