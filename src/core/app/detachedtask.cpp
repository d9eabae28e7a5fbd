/*
 * Wraps each detached task so an escaping exception is logged, counting unfinished wrappers in
 * g_running; drainDetachedTasks pumps events until that count reaches zero or the limit passes.
 */
#include "app/detachedtask.h"

#include "app/logservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace gavrello {

namespace {

int g_running = 0;

QCoro::Task<> guarded(QCoro::Task<> task)
{
    ++g_running;
    try {
        co_await std::move(task);
    } catch (...) {
        logUncaught(std::current_exception());
    }
    --g_running;
}

} // namespace

void startDetached(QCoro::Task<> task)
{
    guarded(std::move(task));
}

bool drainDetachedTasks(std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    // Each pass processes events for at most 50 ms before rechecking.
    while (g_running > 0 && clock.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return g_running == 0;
}

} // namespace gavrello
