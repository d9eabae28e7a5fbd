#include "phonelink/authmiddleware.h"

#include "phonelink/apidispatcher.h"
#include "phonelink/trusteddevicesstore.h"

namespace gavrello {

AuthMiddleware::AuthMiddleware(const TrustedDevicesStore& devices, const ApiDispatcher& dispatcher)
    : m_devices(devices)
    , m_dispatcher(dispatcher)
{
}

std::optional<HttpResponse> AuthMiddleware::admit(const HttpRequest& head)
{
    // Exactly "/pairing_code": "//pairing_code" is not exempt, though it reaches the same route.
    if (QLatin1Char('/') + head.relativePath() == QLatin1String("/pairing_code"))
        return std::nullopt;
    if (m_devices.isValid(head.header("x-gavrello-device-id"), head.header("x-gavrello-token")))
        return std::nullopt;
    return HttpResponse::unauthorized();
}

QCoro::Task<HttpResponse> AuthMiddleware::handle(HttpRequest request)
{
    return m_dispatcher.dispatch(std::move(request));
}

} // namespace gavrello
