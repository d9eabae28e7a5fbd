/*
 * Wraps a route's coroutine so any std::exception it throws becomes the given answer, logged only
 * when a prefix is set.
 */
#include "phonelink/routefallback.h"

#include "app/logservice.h"

namespace gavrello {

QCoro::Task<HttpResponse> orFallback(QCoro::Task<HttpResponse> work, HttpResponse fallback, QString logPrefix)
{
    try {
        co_return co_await std::move(work);
    } catch (const std::exception& e) {
        if (!logPrefix.isEmpty())
            logPrint(logPrefix + QString::fromUtf8(e.what()));
    }
    co_return fallback;
}

} // namespace gavrello
