#include "phonelink/authmiddleware.h"

#include "phonelink/apidispatcher.h"
#include "phonelink/trusteddevicesstore.h"

namespace gavrello {

namespace {
// Pairing takes its input from the query; a stranger gets no room to send more than this.
constexpr qint64 kMaxAnonymousBody = 4 * 1024;

bool announcesLargeBody(const HttpRequest& head)
{
    return head.headers.contains("transfer-encoding")
        || head.headers.value("content-length", "0").toLongLong() > kMaxAnonymousBody;
}
} // namespace

AuthMiddleware::AuthMiddleware(const TrustedDevicesStore& devices, const ApiDispatcher& dispatcher)
    : m_devices(devices)
    , m_dispatcher(dispatcher)
{
}

std::optional<HttpResponse> AuthMiddleware::admit(const HttpRequest& head)
{
    // Exactly "/pairing_code": "//pairing_code" is not exempt, though it reaches the same route.
    if (QLatin1Char('/') + head.relativePath() == QLatin1String("/pairing_code"))
        return announcesLargeBody(head) ? std::optional(HttpResponse::text(413, "Payload Too Large")) : std::nullopt;
    if (m_devices.isValid(head.header("x-gavrello-device-id"), head.header("x-gavrello-token")))
        return std::nullopt;
    return HttpResponse::unauthorized();
}

QCoro::Task<HttpResponse> AuthMiddleware::handle(HttpRequest request)
{
    return m_dispatcher.dispatch(std::move(request));
}

} // namespace gavrello
