/*
 * Implements the state object behind the main window. The constructor builds the catalogue and the
 * services in dependency order, relays pin and counter changes to the derived text signals, and
 * prepares the file-count timer. The window then calls onWindowCreated, which starts that timer
 * and schedules the first-run check, and onFirstFrame, which starts the start-up sequence once.
 * Background coroutines run detached and check m_disposed after their awaits. dispose raises the
 * cancel flags and shuts the catalogue, and the destructor waits a bounded time for detached
 * tasks. Many operations only forward to the pins, thumbnail and video-GPS services.
 */
#include "app/appstate.h"

#include "app/detachedtask.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "catalogue/schema.h"
#include "map/pinsservice.h"
#include "media/mediatools.h"
#include "media/shellthumbnail.h"
#include "media/thumbcache.h"
#include "media/thumbnailpregeneration.h"
#include "media/videogps.h"
#include "platform/loginstartup.h"
#include "platform/platform.h"
#include "platform/standardfolders.h"
#include "safety/backupscheduler.h"
#include "util/error.h"
#include "volumes/volumeregistry.h"
#include "volumes/volumewatcher.h"

#include <QCoreApplication>

using namespace std::chrono_literals;

namespace gavrello {

namespace {
constexpr auto kFirstRunCheckDelay = 4s;
constexpr auto kFileCountInterval = 10s;
// The destructor's log message divides this by 1000, so it prints 10 seconds.
constexpr std::chrono::milliseconds kDrainLimit = 10s;
} // namespace

// The worker's path is the program folder plus "/gavrello-thumbworker", e.g. /opt/g gives
// /opt/g/gavrello-thumbworker.
ProgramFiles ProgramFiles::besideExecutable()
{
    const QString folder = QCoreApplication::applicationDirPath();
    return {folder, folder + QStringLiteral("/gavrello-thumbworker")};
}

// Members are initialised in header declaration order. That order puts m_mediaTools, m_thumbCache
// and m_shellThumbnail before the pre-generation service that takes references to them, and
// m_volumeRegistry before m_volumeWatcher.
AppState::AppState(Platform& platform, Prompts& prompts, LogService* log, ProgramFiles files, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_prompts(prompts)
    , m_log(log)
    // The connection opens on the first statement, so creating the catalogue here costs
    // nothing and no job can ever find it missing.
    , m_db(std::make_unique<AppDatabase>(AppDatabase::defaultPath(platform.folders)))
    , m_startup(*this, this, StartupSequence::Delays{})
    , m_mediaTools(std::make_unique<MediaTools>(files.programFolder))
    , m_thumbCache(std::make_unique<ThumbCache>(platform.folders.appSupport() + QStringLiteral("/thumbnails")))
    , m_shellThumbnail(std::make_unique<ShellThumbnail>(files.thumbWorker, platform.folders.temp()))
    , m_thumbnailPreGeneration(std::make_unique<ThumbnailPreGeneration>(
          *this, *m_thumbCache, *m_shellThumbnail, *m_mediaTools, platform.folders.temp()))
    , m_videoGps(std::make_unique<VideoGpsExtraction>(*this, *m_mediaTools))
    , m_pins(std::make_unique<PinsService>(*this))
    , m_volumeRegistry(std::make_unique<VolumeRegistry>(*this))
    , m_volumeWatcher(std::make_unique<VolumeWatcher>(*this, *m_volumeRegistry))
    , m_backupScheduler(std::make_unique<BackupScheduler>(*this))
{
    // The relayed pinsChanged is also among the signals below, so a pin refresh updates both the
    // pin counts and the counter text.
    connect(m_pins.get(), &PinsService::pinsChanged, this, &AppState::pinsChanged);
    for (auto changed : {&AppState::pinsChanged, &AppState::isReceivingChanged, &AppState::receivedCountChanged,
                         &AppState::expectedCountChanged, &AppState::fileCountChanged})
        connect(this, changed, this, &AppState::counterTextChanged);
    // Any of these changes makes the window re-read both progress rows.
    for (auto changed : {&AppState::isScanningChanged, &AppState::firstRunScanChanged, &AppState::scanFileCountChanged,
                         &AppState::scanVolumeLabelChanged, &AppState::backupDoneChanged, &AppState::backupTotalChanged})
        connect(this, changed, this, &AppState::progressTextChanged);
    m_fileCountTimer.setInterval(kFileCountInterval);
    // Each tick starts a detached recount, which updates fileCount unless the state has been
    // disposed.
    connect(&m_fileCountTimer, &QTimer::timeout, this, [this] { startDetached(refreshFileCount()); });
}

AppState::~AppState()
{
    // dispose is idempotent, so it does nothing here after an earlier quit. Otherwise it raises
    // the cancel flags that running tasks see before the wait below.
    dispose();
    // Everything started in the background works on this state; let it see the disposal
    // and end before the state goes.
    if (!drainDetachedTasks(kDrainLimit))
        logPrint(QStringLiteral("[STARTUP] chiusura: attività ancora in corso dopo %1 s").arg(kDrainLimit.count() / 1000));
}

QString AppState::appDataDir() const
{
    return m_platform.folders.dataFolder();
}

void AppState::onWindowCreated()
{
    // The timer uses this as its context object, so the check is dropped if the state is destroyed
    // within the 4 s delay.
    QTimer::singleShot(kFirstRunCheckDelay, this, [this] { startDetached(firstRunCheck()); });
    m_fileCountTimer.start();
}

void AppState::onFirstFrame()
{
    // Later first-frame calls do nothing, so the start-up sequence starts at most once per state.
    if (m_startupStarted)
        return;
    m_startupStarted = true;
    startDetached(runStartup());
}

QCoro::Task<> AppState::runStartup()
{
    try {
        co_await m_startup.run();
    } catch (...) {
        // The sequence stops at the failed step; the window stays up and says so.
        const std::exception_ptr error = std::current_exception();
        logUncaught(error);
        // After disposal the failure is only logged; the window's error text is left unchanged.
        if (!m_disposed)
            setStartupError(describeException(error).message);
    }
}

void AppState::handleEscape()
{
    // Geotag mode comes first: Escape then only leaves it. Otherwise one press can cancel both a
    // scan and a backup.
    if (m_geotagActive) {
        cancelGeotagMode();
        return;
    }
    if (m_isScanning)
        setCancelScan(true);
    if (m_isBackingUp)
        setCancelBackup(true);
}

bool AppState::isStartupEnabled() const
{
    return m_platform.loginStartup.isEnabled();
}

void AppState::setStartupEnabled(bool enabled)
{
    m_platform.loginStartup.setEnabled(enabled);
}

void AppState::quit()
{
    logPrint(QStringLiteral("Uscita richiesta"));
    // dispose runs before the signal and the event-loop quit, so slots reacting to quitRequested
    // already see the state disposed.
    dispose();
    Q_EMIT quitRequested();
    QCoreApplication::quit();
}

void AppState::dispose()
{
    // A second call returns at once; only the first one stops the timer, the worker and the
    // catalogue.
    if (m_disposed)
        return;
    m_disposed = true;
    m_fileCountTimer.stop();
    m_cancelScan = true;
    m_cancelBackup = true;
    m_thumbGenCancelRequested = true;
    m_shellThumbnail->stop();
    m_db->shutdown();
}

QCoro::Task<int> AppState::countMappedFiles()
{
    const SqlRows rows = co_await m_db->select(QStringLiteral("SELECT COUNT(*) as cnt FROM mapped_files"));
    // Both an empty result and a null count read as 0.
    co_return rows.empty() ? 0 : int(rows.front().integer(u"cnt").value_or(0));
}

QCoro::Task<> AppState::firstRunCheck()
{
    if (m_disposed)
        co_return;
    const int count = co_await countMappedFiles();
    // Disposal can happen while the count runs, hence the second check.
    if (m_disposed)
        co_return;
    setFileCount(count);
    // Only an empty catalogue starts the automatic scan; even one file means this is not a first
    // run.
    if (count != 0)
        co_return;

    logPrint(QStringLiteral("Primo avvio: avvio scansione volumi automatica"));
    setFirstRunScan(true);
    co_await scanEveryVolume(ScanMode::NewFilesOnly, BackupVolumes::Skip);
    setFirstRunScan(false);
    // A cancelled scan returns early from scanEveryVolume, so the flag is still cleared and
    // finishScans still runs.
    co_await finishScans();
}

QCoro::Task<> AppState::scanEveryVolume(ScanMode mode, BackupVolumes backups)
{
    // isScanning is cleared only in finishScans, so every caller must follow with it.
    setIsScanning(true);
    setScanFileCount(0);
    setCancelScan(false);
    const std::vector<Volume> volumes = co_await m_db->volumes();
    for (const Volume& volume : volumes) {
        if (m_disposed || m_cancelScan)
            co_return;
        // Skips ignored volumes, volumes with no scan root, and backup volumes when asked to skip
        // them; an ignored backup drive is skipped in either mode.
        if (volume.ignored || !volume.scanFrom || (volume.isBackup && backups == BackupVolumes::Skip))
            continue;
        co_await scanVolumeFiles(volume.id, *volume.scanFrom, volume.type,
                                 {ScanUrgency::Forced, DailyLimit::Ignore, mode});
    }
}

QCoro::Task<> AppState::finishScans()
{
    if (m_disposed)
        co_return;
    // Unless the state is disposed, the pins are refreshed from the catalogue before the
    // stale-volume check and the thumbnail schedule start.
    setIsScanning(false);
    co_await refreshPinsFromDb();
    if (m_disposed)
        co_return;
    startDetached(checkStaleVolumes());
    scheduleAutoThumbGen();
}

QCoro::Task<> AppState::refreshFileCount()
{
    if (m_disposed)
        co_return;
    try {
        const int count = co_await countMappedFiles();
        if (m_disposed)
            co_return;
        setFileCount(count);
        // A success clears the remembered error, so a later failure, even the same one, is logged
        // again.
        m_lastFileCountError.clear();
    } catch (const std::exception& e) {
        // Every 10 seconds: say it once, not 8,640 times a day.
        const QString error = QString::fromUtf8(e.what());
        // For example, ten failures in a row with the same message produce one log line.
        if (error != m_lastFileCountError)
            logPrint(QStringLiteral("[STARTUP] conteggio file non riuscito: ") + error);
        m_lastFileCountError = error;
    }
}

QCoro::Task<> AppState::checkBackupVolume()
{
    const std::vector<Volume> volumes = co_await m_db->volumes();
    if (m_disposed)
        co_return;
    // True when any volume is a backup, has a backup path and is not ignored; an empty list gives
    // false.
    const bool present = std::any_of(volumes.begin(), volumes.end(), [](const Volume& volume) {
        return volume.isBackup && volume.backupPath && !volume.ignored;
    });
    setHasBackupVolume(present);
}

QCoro::Task<> AppState::createPendingDeletions()
{
    // The qualified name calls the free schema function rather than this member of the same name.
    co_await m_db->run([](SqlConnection& connection) { gavrello::createPendingDeletions(connection); });
}

void AppState::startThumbnailPreGeneration()
{
    startDetached(m_thumbnailPreGeneration->startThumbnailPreGeneration());
}

void AppState::scheduleAutoThumbGen()
{
    m_thumbnailPreGeneration->scheduleAutoThumbGen();
}

void AppState::cancelAutoThumbGen()
{
    m_thumbnailPreGeneration->cancelAutoThumbGen();
}

// Returns the service's task for the caller to await, unlike the operations here that start their
// work detached.
QCoro::Task<> AppState::pregenVisiblePins(std::vector<ThumbnailSource> pins)
{
    return m_thumbnailPreGeneration->pregenVisiblePins(std::move(pins));
}

void AppState::clearThumbCache()
{
    startDetached(m_thumbnailPreGeneration->clearThumbCache());
}

QCoro::Task<> AppState::extractVideoGpsFromDisk()
{
    return m_videoGps->extractVideoGpsFromDisk();
}

int AppState::mapPinCount() const
{
    return int(m_pins->mapPins().size());
}

int AppState::panelPinCount() const
{
    return int(m_pins->panelPins().size());
}

QString AppState::counterText() const
{
    // While a phone batch arrives, the counter shows progress, e.g. "📱 3/10 ricevuti".
    if (m_isReceiving)
        return QStringLiteral("📱 %1/%2 ricevuti").arg(m_receivedCount).arg(m_expectedCount);
    // Panel pins are shown when there are any, otherwise map pins; e.g. 1200 files, 0 panel pins
    // and 350 map pins read "1200 file · 350 pin".
    const int shown = panelPinCount() > 0 ? panelPinCount() : mapPinCount();
    return QStringLiteral("%1 file · %2 pin").arg(m_fileCount).arg(shown);
}

QCoro::Task<> AppState::refreshPinsFromDb()
{
    return m_pins->refreshPinsFromDb();
}

void AppState::onMapMessage(const QString& message)
{
    startDetached(m_pins->onMapAreaSelected(message));
}

void AppState::searchPins(const QString& text)
{
    startDetached(m_pins->searchPins(text));
}

void AppState::geocodeAndCenter(const QString& text)
{
    // Surrounding spaces are trimmed before the place is looked up.
    startDetached(m_pins->geocodeAndCenter(text.trimmed()));
}

void AppState::togglePinSelection(const QString& hash)
{
    m_pins->togglePinSelection(hash);
}

void AppState::initTray()
{
    // Closing the window then hides it, and this is set before the window layer is asked for the
    // tray icon.
    setCloseHidesWindow(true);
    Q_EMIT trayRequested();
}

} // namespace gavrello
