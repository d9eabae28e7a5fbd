#pragma once

#include <QCoroTask>

namespace gavrello {

// The operations the start-up sequence runs, in the order it runs them. The program's state
// object implements them; a test records them.
class StartupSteps {
public:
    virtual ~StartupSteps() = default;

    // The first statement: it opens (or creates) the catalogue file.
    virtual QCoro::Task<> createPendingDeletions() = 0;

    virtual QCoro::Task<> migrateHashVersionIfNeeded() = 0;
    virtual QCoro::Task<> migrateGeotagSyncBump() = 0;
    virtual QCoro::Task<> migrateZeroGpsToNull() = 0;
    virtual QCoro::Task<> migrateCreatedAtFromFilenames() = 0;

    virtual QCoro::Task<> initMap() = 0;
    virtual QCoro::Task<> initSecurityAndServers() = 0;
    virtual QCoro::Task<> showEulaIfNeeded() = 0;

    virtual void initTray() = 0;
    virtual QCoro::Task<> startFileWatcher() = 0;
    virtual QCoro::Task<> cleanupTempFiles() = 0;

    // False when the unification did not complete: the chain after it then stays off.
    virtual QCoro::Task<bool> migrateUnifyInternalVolumes() = 0;
    virtual QCoro::Task<> deduplicateVolumes() = 0;
    virtual QCoro::Task<> startVolumeWatcher() = 0;

    virtual QCoro::Task<> checkBackupVolume() = 0;
    virtual QCoro::Task<> checkStaleVolumes() = 0;
    virtual QCoro::Task<> extractVideoGpsFromDisk() = 0;

    // The program is shutting down: nothing may touch the state any more.
    virtual bool isDisposed() const = 0;
    virtual void finishStartup() = 0;
};

} // namespace gavrello
