/*
 * Screens every loopback request before the dispatcher sees it, using three checks in a fixed
 * order. A wrong Host gives 403, a wrong key gives 401, and a route other than thumbnail or image
 * gives 404. Only a request that passes all three reaches handle, which forwards it to the shared
 * ApiDispatcher.
 */
#include "phonelink/loopbackguard.h"

#include "phonelink/apidispatcher.h"

#include <openssl/crypto.h>

namespace gavrello {

namespace {
bool isLocalRoute(Route route)
{
    return route == Route::Thumbnail || route == Route::Image;
}
} // namespace

LoopbackGuard::LoopbackGuard(QString secret, quint16 port, const ApiDispatcher& dispatcher)
    : m_secret(secret.toUtf8())
    , m_port(port)
    , m_dispatcher(dispatcher)
{
}

std::optional<HttpResponse> LoopbackGuard::admit(const HttpRequest& head)
{
    const QString host = head.header("host").value_or(QString());
    const QString port = QString::number(m_port);
    // A missing Host header becomes an empty string, which matches neither form and so gets 403.
    if (host != QStringLiteral("127.0.0.1:") + port && host != QStringLiteral("localhost:") + port)
        return HttpResponse::text(403, QByteArrayLiteral("Forbidden"));
    // A missing "key" becomes empty. The sizes are compared first because CRYPTO_memcmp reads
    // key.size() bytes from both buffers.
    const QByteArray key = head.query(kKeyParameter).value_or(QString()).toUtf8();
    // Compared in constant time: the secret must not leak through timing.
    if (key.size() != m_secret.size() || CRYPTO_memcmp(key.constData(), m_secret.constData(), size_t(key.size())) != 0)
        return HttpResponse::unauthorized();
    if (!isLocalRoute(routeFor(head.relativePath())))
        return HttpResponse::notFound();
    // No response means admitted.
    return std::nullopt;
}

QCoro::Task<HttpResponse> LoopbackGuard::handle(HttpRequest request)
{
    return m_dispatcher.dispatch(std::move(request));
}

} // namespace gavrello
