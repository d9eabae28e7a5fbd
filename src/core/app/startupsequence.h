#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QPointer>

#include <chrono>

class QObject;

namespace gavrello {

class StartupSteps;

// The ordered start-up of the program, run once after the window's first frame: catalogue,
// migrations, map, servers, agreement, tray and watchers, the volume chain, the delayed jobs.
// An error stops it at the step that failed (the caller logs it).
class StartupSequence {
public:
    struct Delays {
        std::chrono::milliseconds backupVolume{3000};
        std::chrono::milliseconds staleVolumes{5000};
        std::chrono::milliseconds videoGps{6000};
    };

    // Timers are bound to `context`, which must outlive `steps`' use by them.
    StartupSequence(StartupSteps& steps, QObject* context, Delays delays);

    QCoro::Task<> run();

private:
    // Lets the window repaint, then logs "[STARTUP] {ms}ms — {step}".
    QCoro::Task<> markStep(QString step);
    QCoro::Task<> runVolumeChain();
    void scheduleDelayedJobs();

    StartupSteps& m_steps;
    QPointer<QObject> m_context;
    const Delays m_delays;
    QElapsedTimer m_stopwatch;
};

} // namespace gavrello
