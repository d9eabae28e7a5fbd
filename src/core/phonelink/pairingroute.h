#pragma once

#include "phonelink/httprequest.h"
#include "phonelink/httpresponse.h"

#include <QCoroTask>

namespace gavrello {

class AppState;
class PairingCode;
class TrustedDevicesStore;

// `/pairing_code`: the one way to a token. It needs the code the pairing dialog shows, within
// its 60 seconds; it then signals the dialog through the paired-flag file, records the device
// and hands the phone its token. Errors are not caught here (the server's generic 500).
class PairingRoute {
public:
    static constexpr auto kFlagFile = "gavrello_paired.flag";
    static constexpr auto kDefaultDeviceName = "dispositivo";

    PairingRoute(AppState& state, PairingCode& code, TrustedDevicesStore& devices);

    QCoro::Task<HttpResponse> handle(HttpRequest request);

    QString flagPath() const;

private:
    AppState& m_state;
    PairingCode& m_code;
    TrustedDevicesStore& m_devices;
};

} // namespace gavrello
