#pragma once

#include "phonelink/transport/requesthandler.h"

namespace gavrello {

class ApiDispatcher;
class TrustedDevicesStore;

// The API server's front: every request but the pairing one must carry a paired device's id
// and token ("x-gavrello-device-id", "x-gavrello-token"), checked before its body is read.
// There is no exemption for callers on this machine: the phone always authenticates.
class AuthMiddleware final : public transport::RequestHandler {
public:
    AuthMiddleware(const TrustedDevicesStore& devices, const ApiDispatcher& dispatcher);

    std::optional<HttpResponse> admit(const HttpRequest& head) override;
    QCoro::Task<HttpResponse> handle(HttpRequest request) override;

private:
    const TrustedDevicesStore& m_devices;
    const ApiDispatcher& m_dispatcher;
};

} // namespace gavrello
