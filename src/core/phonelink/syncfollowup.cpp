/*
 * Coalesces map refreshes. Each request sets flags in state shared with the round, and starts one
 * detached loop unless one is already running. The loop clears the flags and does a round,
 * repeating while new flags arrived meanwhile.
 */
#include "phonelink/syncfollowup.h"

#include "app/appstate.h"
#include "app/detachedtask.h"
#include "app/logservice.h"

namespace gavrello {

SyncFollowUp::SyncFollowUp(AppState& state)
    : m_state(state)
    , m_pending(std::make_shared<Pending>())
{
}

void SyncFollowUp::refreshPins()
{
    m_pending->pins = true;
    start();
}

void SyncFollowUp::refreshPinsAndVideoPositions()
{
    m_pending->pins = true;
    m_pending->videoPositions = true;
    start();
}

void SyncFollowUp::start()
{
    if (m_pending->running || m_state.isDisposed())
        return;
    m_pending->running = true;
    startDetached(run(&m_state, m_pending));
}

QCoro::Task<> SyncFollowUp::run(AppState* state, std::shared_ptr<Pending> pending)
{
    while ((pending->pins || pending->videoPositions) && !state->isDisposed()) {
        // The flags are taken before awaiting, so a request made during the round sets them again
        // and earns exactly one more round; five uploads during a reload give one further reload.
        const bool videoPositions = std::exchange(pending->videoPositions, false);
        pending->pins = false;
        try {
            co_await state->refreshPinsFromDb();
            if (videoPositions && !state->isDisposed())
                co_await state->extractVideoGpsFromDisk();
        } catch (const std::exception& e) {
            logPrint(QStringLiteral("Aggiornamento mappa dopo la sincronizzazione non riuscito: %1")
                         .arg(QString::fromUtf8(e.what())));
        }
    }
    pending->running = false;
}

} // namespace gavrello
