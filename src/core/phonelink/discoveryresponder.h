#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace gavrello {

class TrustedDevicesStore;

// Answers a paired phone's UDP ping with this PC's host name, so the phone finds the PC's
// current address. Anything else — a wrong token, another type, not JSON — gets no answer.
class DiscoveryResponder {
public:
    DiscoveryResponder(const TrustedDevicesStore& devices, QString hostName);

    std::optional<QByteArray> answer(const QByteArray& datagram) const;

private:
    const TrustedDevicesStore& m_devices;
    const QString m_hostName;
};

} // namespace gavrello
