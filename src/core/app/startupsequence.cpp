/*
 * Runs the start-up steps in a fixed order, awaiting each and returning early once isDisposed()
 * reports shutdown. The map, file watcher, temp-file cleanup and volume chain are started detached
 * so run() does not wait for them, and three jobs are deferred on timers bound to the context
 * object. An exception from an awaited step leaves run() at that step.
 */
#include "app/startupsequence.h"

#include "app/detachedtask.h"
#include "app/logservice.h"
#include "app/startupsteps.h"

#include <QCoroTimer>
#include <QObject>
#include <QTimer>

using namespace std::chrono_literals;

namespace gavrello {

StartupSequence::StartupSequence(StartupSteps& steps, QObject* context, Delays delays)
    : m_steps(steps)
    , m_context(context)
    , m_delays(delays)
{
}

QCoro::Task<> StartupSequence::run()
{
    m_stopwatch.start();
    logPrint(QStringLiteral("[STARTUP] DB: apertura del catalogo..."));
    co_await m_steps.createPendingDeletions();
    if (m_steps.isDisposed())
        co_return;

    // The migrations finish before anything else touches the catalogue.
    co_await m_steps.migrateHashVersionIfNeeded();
    co_await m_steps.migrateGeotagSyncBump();
    co_await m_steps.migrateZeroGpsToNull();
    co_await m_steps.migrateCreatedAtFromFilenames();

    co_await markStep(QStringLiteral("Mappa..."));
    if (m_steps.isDisposed())
        co_return;
    // Detached: the servers step begins while the map is still initialising.
    startDetached(m_steps.initMap());

    co_await markStep(QStringLiteral("TLS/Server..."));
    if (m_steps.isDisposed())
        co_return;
    co_await m_steps.initSecurityAndServers();

    co_await m_steps.showEulaIfNeeded();

    co_await markStep(QStringLiteral("Tray/Watcher..."));
    if (m_steps.isDisposed())
        co_return;
    m_steps.initTray();
    startDetached(m_steps.startFileWatcher());
    startDetached(m_steps.cleanupTempFiles());

    startDetached(runVolumeChain());
    scheduleDelayedJobs();

    logPrint(QStringLiteral("[STARTUP] %1ms — PRONTO").arg(m_stopwatch.elapsed()));
    if (!m_steps.isDisposed())
        m_steps.finishStartup();
}

QCoro::Task<> StartupSequence::markStep(QString step)
{
    // A zero-length sleep returns to the event loop, letting pending repaints happen before the
    // next step.
    co_await QCoro::sleepFor(0ms);
    logPrint(QStringLiteral("[STARTUP] %1ms — %2").arg(m_stopwatch.elapsed()).arg(step));
}

QCoro::Task<> StartupSequence::runVolumeChain()
{
    const bool unified = co_await m_steps.migrateUnifyInternalVolumes();
    // A failed unification stops the chain: no deduplication and no volume watcher.
    if (!unified || m_steps.isDisposed())
        co_return;
    co_await m_steps.deduplicateVolumes();
    if (m_steps.isDisposed())
        co_return;
    co_await m_steps.startVolumeWatcher();
}

void StartupSequence::scheduleDelayedJobs()
{
    const auto later = [this](std::chrono::milliseconds delay, QCoro::Task<> (StartupSteps::*job)()) {
        // The timer is dropped if the context is destroyed first, but the callback also captures
        // this, so the sequence must outlive any pending timer; with default delays they fire at
        // 3, 5 and 6 seconds.
        QTimer::singleShot(delay, m_context, [this, job] {
            if (!m_steps.isDisposed())
                startDetached((m_steps.*job)());
        });
    };
    later(m_delays.backupVolume, &StartupSteps::checkBackupVolume);
    later(m_delays.staleVolumes, &StartupSteps::checkStaleVolumes);
    later(m_delays.videoGps, &StartupSteps::extractVideoGpsFromDisk);
}

} // namespace gavrello
