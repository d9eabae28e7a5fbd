#include "app/detachedtask.h"

#include "app/logservice.h"

namespace gavrello {

namespace {
QCoro::Task<> guarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logUncaught(std::current_exception());
    }
}
} // namespace

void startDetached(QCoro::Task<> task)
{
    guarded(std::move(task));
}

} // namespace gavrello
