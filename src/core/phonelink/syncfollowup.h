#pragma once

#include <QCoroTask>

#include <memory>

namespace gavrello {

class AppState;

// What the map needs after the phone changed the catalogue: the pins reloaded (after each
// upload) and, after a merge, the positions of the videos read from their files. Requests made
// while a round runs are gathered into one more round, so a burst of uploads costs two reloads,
// not one per file.
class SyncFollowUp {
public:
    explicit SyncFollowUp(AppState& state);

    void refreshPins();
    void refreshPinsAndVideoPositions();

private:
    struct Pending {
        bool running = false;
        bool pins = false;
        bool videoPositions = false;
    };
    // Holds the shared state, not this object: the round may outlive the phone link.
    static QCoro::Task<> run(AppState* state, std::shared_ptr<Pending> pending);
    void start();

    AppState& m_state;
    std::shared_ptr<Pending> m_pending;
};

} // namespace gavrello
