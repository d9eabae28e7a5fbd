#pragma once

#include "platform/drivesource.h"

#include <QCoroTask>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <vector>

namespace gavrello {

class AppState;
class VolumeRegistry;

// Watches the drives for as long as the program runs: a first pass over the drives present
// shortly after start-up, then a poll that checks every drive that was not there last time.
class VolumeWatcher : public QObject {
    Q_OBJECT

public:
    struct Timings {
        std::chrono::milliseconds initialDelay{2000};
        std::chrono::milliseconds pollInterval{10000};
    };

    VolumeWatcher(AppState& state, VolumeRegistry& registry);

    void setTimings(Timings timings) { m_timings = timings; }
    // Once; later calls do nothing.
    void start();

    // The drives present now are the known ones; each is checked as present at start-up.
    QCoro::Task<> initialPass();
    // One poll: the drives whose root path was not there at the last one are checked as
    // plugged in.
    QCoro::Task<> scanVolumes();

private:
    QCoro::Task<std::vector<Drive>> listDrives();

    AppState& m_state;
    VolumeRegistry& m_registry;
    Timings m_timings;
    bool m_started = false;
    // Set while a poll waits for the listing: a listing stuck on a dead network share must
    // not pile up others behind it.
    bool m_polling = false;
    QTimer m_pollTimer;
    QThreadPool m_listingThread;
};

} // namespace gavrello
