#pragma once

#include "app/startupsequence.h"
#include "app/startupsteps.h"
#include "app/stateproperty.h"
#include "indexing/scanoptions.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace gavrello {

class AppDatabase;
class BackupScheduler;
class LogService;
class MediaTools;
class PhoneLink;
class PinsService;
class Prompts;
class ShellThumbnail;
class ThumbCache;
class ThumbnailPreGeneration;
class VideoGpsExtraction;
class VolumeRegistry;
class VolumeWatcher;
struct Platform;
struct ThumbnailSource;

// Where the program's own files are: its folder (ffmpeg may sit beside it) and its helper
// programs.
struct ProgramFiles {
    QString programFolder;
    QString thumbWorker;

    // The running program's folder.
    static ProgramFiles besideExecutable();
};

// Everything the main window shows, and the services behind it. The window binds to these
// properties and calls the invokable operations; it holds no logic of its own.
class AppState : public QObject, public StartupSteps {
    Q_OBJECT

    // Start-up and shell.
    GAVRELLO_STATE(bool, startupDone, setStartupDone, false)
    GAVRELLO_STATE(QString, startupError, setStartupError, {})
    GAVRELLO_STATE(bool, closeHidesWindow, setCloseHidesWindow, false)
    GAVRELLO_STATE(int, fileCount, setFileCount, 0)

    // Scans.
    GAVRELLO_STATE(bool, isScanning, setIsScanning, false)
    GAVRELLO_STATE(bool, firstRunScan, setFirstRunScan, false)
    GAVRELLO_STATE(bool, cancelScan, setCancelScan, false)
    GAVRELLO_STATE(int, scanFileCount, setScanFileCount, 0)
    GAVRELLO_STATE(QString, scanVolumeLabel, setScanVolumeLabel, {})
    GAVRELLO_STATE(QString, scanDetail, setScanDetail, {})
    GAVRELLO_STATE(bool, skipWhatsapp, setSkipWhatsapp, true)

    // Backups and volumes.
    GAVRELLO_STATE(bool, isBackingUp, setIsBackingUp, false)
    GAVRELLO_STATE(bool, cancelBackup, setCancelBackup, false)
    GAVRELLO_STATE(int, backupDone, setBackupDone, 0)
    GAVRELLO_STATE(int, backupTotal, setBackupTotal, 0)
    GAVRELLO_STATE(bool, hasBackupVolume, setHasBackupVolume, false)
    GAVRELLO_STATE(QStringList, knownDrives, setKnownDrives, {})
    GAVRELLO_STATE(int, staleVolumeCount, setStaleVolumeCount, 0)
    GAVRELLO_STATE(bool, backupCountdownActive, setBackupCountdownActive, false)
    GAVRELLO_STATE(int, backupCountdown, setBackupCountdown, 3)

    // Banners; an empty text means no banner.
    GAVRELLO_STATE(QString, warningText, setWarningText, {})
    GAVRELLO_STATE(QString, orphanNotice, setOrphanNotice, {})
    GAVRELLO_STATE(bool, deletingOrphans, setDeletingOrphans, false)
    GAVRELLO_STATE(int, orphanDeleteDone, setOrphanDeleteDone, 0)
    GAVRELLO_STATE(int, orphanDeleteTotal, setOrphanDeleteTotal, 0)

    // Phone transfers.
    GAVRELLO_STATE(bool, isReceiving, setIsReceiving, false)
    GAVRELLO_STATE(int, receivedCount, setReceivedCount, 0)
    GAVRELLO_STATE(int, expectedCount, setExpectedCount, 0)

    // Thumbnail pre-generation.
    GAVRELLO_STATE(bool, thumbGenRunning, setThumbGenRunning, false)
    GAVRELLO_STATE(int, thumbGenDone, setThumbGenDone, 0)
    GAVRELLO_STATE(int, thumbGenTotal, setThumbGenTotal, 0)
    GAVRELLO_STATE(bool, thumbGenCancelRequested, setThumbGenCancelRequested, false)

    // Map, search and side panels.
    GAVRELLO_STATE(bool, mapHidden, setMapHidden, false)
    GAVRELLO_STATE(bool, exactSearch, setExactSearch, false)
    GAVRELLO_STATE(bool, searchResultsMode, setSearchResultsMode, false)
    GAVRELLO_STATE(bool, areaFilterActive, setAreaFilterActive, false)
    GAVRELLO_STATE(bool, showAtRisk, setShowAtRisk, false)
    GAVRELLO_STATE(int, unsafeCount, setUnsafeCount, 0)
    GAVRELLO_STATE(bool, browserOpen, setBrowserOpen, false)
    GAVRELLO_STATE(bool, geotagActive, setGeotagActive, false)

    // The help dialog "Guida rapida" is open.
    GAVRELLO_STATE(bool, helpOpen, setHelpOpen, false)

    // The pins on the map and in the side panel, and the top bar's counter.
    Q_PROPERTY(int mapPinCount READ mapPinCount NOTIFY pinsChanged)
    Q_PROPERTY(int panelPinCount READ panelPinCount NOTIFY pinsChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY counterTextChanged)
    // The progress rows under the top bar.
    Q_PROPERTY(QString scanProgressText READ scanProgressText NOTIFY progressTextChanged)
    Q_PROPERTY(QString backupProgressText READ backupProgressText NOTIFY progressTextChanged)

public:
    AppState(Platform& platform, Prompts& prompts, LogService* log, ProgramFiles files = ProgramFiles::besideExecutable(),
             QObject* parent = nullptr);
    ~AppState() override;

    AppDatabase& db() { return *m_db; }
    Platform& platform() { return m_platform; }
    Prompts& prompts() { return m_prompts; }
    // The program's data folder: the catalogue, its flags and preferences.
    QString appDataDir() const;
    ThumbCache& thumbCache() { return *m_thumbCache; }
    ShellThumbnail& shellThumbnail() { return *m_shellThumbnail; }
    MediaTools& mediaTools() { return *m_mediaTools; }

    // Called by the window: once when it exists, once after its first frame.
    void onWindowCreated();
    void onFirstFrame();

    // Escape: leaves geotag mode, else asks the running scan and backup to stop.
    Q_INVOKABLE void handleEscape();

    Q_INVOKABLE bool isStartupEnabled() const;
    Q_INVOKABLE void setStartupEnabled(bool enabled);

    // The tray's "Esci": an orderly end of the program.
    Q_INVOKABLE void quit();
    // Stops what runs (cancel flags) and closes the catalogue; idempotent.
    void dispose();
    bool isDisposed() const override { return m_disposed; }

    QCoro::Task<> firstRunCheck();
    QCoro::Task<> refreshFileCount();
    QCoro::Task<> checkBackupVolume() override;

    QCoro::Task<> scanVolumeFiles(QString volumeId, QString scanRoot, QString volumeType, ScanOptions options);

    // Drives and volumes.
    VolumeRegistry& volumes() { return *m_volumeRegistry; }
    VolumeWatcher& volumeWatcher() { return *m_volumeWatcher; }
    QCoro::Task<> checkStaleVolumes() override;

    // Backups.
    BackupScheduler& backupScheduler() { return *m_backupScheduler; }
    QCoro::Task<> backupToVolume(QString volumeId, QString backupPath);
    // The countdown before the automatic backup of a connected backup drive.
    void scheduleBackupScan(QString volumeId, QString scanFrom, QString type);
    // The countdown banner was tapped.
    Q_INVOKABLE void skipBackupCountdown();
    // "Metti al sicuro": a backup to every backup volume, side by side.
    QCoro::Task<> backupToAllVolumes();
    Q_INVOKABLE void startBackupToAllVolumes();
    // A connected backup drive's reconciliation, between its scan and its backup.
    QCoro::Task<> applyPendingDeletionsOnBackup(QString volumeId);
    QCoro::Task<> checkOrphansOnBackup(QString volumeId);
    QCoro::Task<> refreshPinsFromDb();
    void cancelGeotagMode();

    // Thumbnails made ahead of need.
    Q_INVOKABLE void startThumbnailPreGeneration();
    void scheduleAutoThumbGen();
    void cancelAutoThumbGen();
    QCoro::Task<> pregenVisiblePins(std::vector<ThumbnailSource> pins);
    Q_INVOKABLE void clearThumbCache();
    // Asks the map page to reload the thumbnails it shows.
    void bumpThumbs() { runMapScript(QStringLiteral("bumpThumbs()")); }

    // The map: the pins, the page's messages, the searches.
    PinsService& pins() { return *m_pins; }
    int mapPinCount() const;
    int panelPinCount() const;
    QString counterText() const;
    void runMapScript(const QString& script) { Q_EMIT mapScript(script); }
    Q_INVOKABLE void onMapMessage(const QString& message);
    Q_INVOKABLE void searchPins(const QString& text);
    Q_INVOKABLE void geocodeAndCenter(const QString& text);
    Q_INVOKABLE void togglePinSelection(const QString& hash);
    QCoro::Task<> applyGeotag(double lat, double lng);

    // The window's own flows: the top bar's buttons and the dialogs around the map. The map
    // view floats above everything drawn in the window, so it goes before a dialog shows.
    QCoro::Task<> hideMapAndWait();
    void showMap() { setMapHidden(false); }
    QCoro::Task<> runManualScan();
    Q_INVOKABLE void startManualScan();
    // "Miniature": stops a running pre-generation, else offers to start one.
    Q_INVOKABLE void pressThumbnailsButton();
    QCoro::Task<> offerThumbnailPreGeneration();
    QCoro::Task<bool> showOnboardingIfNeeded();
    QCoro::Task<> openPairingDialog();
    Q_INVOKABLE void startPairing();
    Q_INVOKABLE void openHelp();
    Q_INVOKABLE void closeHelp();
    // The help dialog's switch: the next scans follow it, and so do later runs.
    Q_INVOKABLE void saveSkipWhatsapp(bool skip);
    Q_INVOKABLE QString logTail() const;
    // The log file's full path, or "non disponibile".
    Q_INVOKABLE QString logFilePath() const;
    Q_INVOKABLE void openLogFolder();
    Q_INVOKABLE void refreshPins();
    QString scanProgressText() const;
    QString backupProgressText() const;

    // The map page: its address (with the loopback server's thumbnails), and what the view
    // reports about its loading.
    Q_INVOKABLE QString mapPageUrl() const;
    Q_INVOKABLE void onMapLoaded();
    Q_INVOKABLE void onMapLoadError(int errorType, const QString& description);

    // A short message at the bottom of the window.
    void showNotice(const QString& text) { Q_EMIT notice(text); }
    // The phone link, once the start-up sequence has started it.
    PhoneLink* phoneLink() const { return m_phoneLink; }
    // A fresh pairing code for the pairing dialog (empty before the phone link runs).
    Q_INVOKABLE QString generatePairingCode();
    // A phone announced `expected` files: the top bar counts them in until they have arrived or
    // the batch times out.
    void openUploadBatch(int expected);
    void setUploadBatchTimeout(std::chrono::milliseconds timeout) { m_uploadBatchTimeout = timeout; }
    // A file from the phone was stored on the PC (the file count grows), and one more file of
    // the upload batch arrived (the batch ends when all announced files are in).
    void noteFileStored();
    void noteFileReceived();
    // The folder watcher's handling of a file that appeared; the upload channel hands it the
    // files it stores.
    QCoro::Task<> processCreatedFile(QString path);
    // The positions of the videos on the PC that have none, read from their files.
    QCoro::Task<> extractVideoGpsFromDisk() override;

Q_SIGNALS:
    // The tray icon is to be shown (the window layer owns it).
    void trayRequested();
    // The program is about to end; the window layer closes its window.
    void quitRequested();
    void notice(const QString& text);
    // JavaScript for the map page.
    void mapScript(const QString& script);
    void pinsChanged();
    void counterTextChanged();
    void progressTextChanged();
    // The map view is to load its page again.
    void mapReloadRequested();

private:
    // Start-up steps.
    QCoro::Task<> createPendingDeletions() override;
    QCoro::Task<> migrateHashVersionIfNeeded() override;
    QCoro::Task<> migrateGeotagSyncBump() override;
    QCoro::Task<> migrateZeroGpsToNull() override;
    QCoro::Task<> migrateCreatedAtFromFilenames() override;
    QCoro::Task<> initMap() override;
    QCoro::Task<> initSecurityAndServers() override;
    QCoro::Task<> showEulaIfNeeded() override;
    void initTray() override;
    QCoro::Task<> startFileWatcher() override;
    QCoro::Task<> cleanupTempFiles() override;
    QCoro::Task<bool> migrateUnifyInternalVolumes() override;
    QCoro::Task<> deduplicateVolumes() override;
    QCoro::Task<> startVolumeWatcher() override;
    void finishStartup() override { setStartupDone(true); }

    QCoro::Task<> runStartup();
    enum class BackupVolumes { Skip, Include };
    // Scans the volumes in catalogue order until done or cancelled; `finishScans` then
    // brings the window up to date.
    QCoro::Task<> scanEveryVolume(ScanMode mode, BackupVolumes backups);
    QCoro::Task<> finishScans();
    QCoro::Task<int> countMappedFiles();

    Platform& m_platform;
    Prompts& m_prompts;
    LogService* m_log;
    std::unique_ptr<AppDatabase> m_db;
    StartupSequence m_startup;
    QTimer m_fileCountTimer;
    bool m_startupStarted = false;
    bool m_disposed = false;
    QString m_lastFileCountError;
    std::unique_ptr<MediaTools> m_mediaTools;
    std::unique_ptr<ThumbCache> m_thumbCache;
    std::unique_ptr<ShellThumbnail> m_shellThumbnail;
    std::unique_ptr<ThumbnailPreGeneration> m_thumbnailPreGeneration;
    std::unique_ptr<VideoGpsExtraction> m_videoGps;
    std::unique_ptr<PinsService> m_pins;
    std::unique_ptr<VolumeRegistry> m_volumeRegistry;
    std::unique_ptr<VolumeWatcher> m_volumeWatcher;
    std::unique_ptr<BackupScheduler> m_backupScheduler;
    PhoneLink* m_phoneLink = nullptr; // a child object
    QTimer* m_syncReceiveTimeout = nullptr;
    std::chrono::milliseconds m_uploadBatchTimeout{600'000};
};

} // namespace gavrello
