#pragma once

#include <QString>

namespace gavrello {

// One paired phone. Only the hash of its token is ever kept.
struct TrustedDevice {
    QString deviceId;
    QString deviceName;
    QString tokenHash; // SHA-256 of the token's UTF-8 bytes, 64 lower-case hex digits
    qint64 pairedAt = 0; // ms since the epoch

    bool operator==(const TrustedDevice&) const = default;
};

} // namespace gavrello
