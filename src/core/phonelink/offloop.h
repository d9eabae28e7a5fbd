#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QException>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>

namespace gavrello {

namespace detail {
template <typename T>
QCoro::Task<T> awaitWork(QFuture<T> future)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await future;
        else
            co_return co_await future;
    } catch (const QUnhandledException& wrapped) {
        // QtConcurrent wraps foreign exceptions; the caller wants the original and its message.
        if (wrapped.exception())
            std::rethrow_exception(wrapped.exception());
        throw;
    }
}
} // namespace detail

// Runs `work` on `pool` and awaits it; its exception reaches the caller as it was thrown.
// A plain function (not a coroutine), so that `work` is never moved inside a coroutine frame.
template <typename Fn>
auto runOffLoop(QThreadPool& pool, Fn work) -> QCoro::Task<std::invoke_result_t<Fn&>>
{
    return detail::awaitWork(QtConcurrent::run(&pool, std::move(work)));
}

} // namespace gavrello
