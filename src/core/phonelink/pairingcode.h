#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace gavrello {

// The six-digit code the pairing dialog shows. One code is pending at a time; it lives 60
// seconds, is consumed by the first phone that pairs with it, and is withdrawn after a few
// wrong guesses so that a machine on the network cannot try its way through.
class PairingCode {
public:
    static constexpr qint64 kLifetimeMs = 60 * 1000;
    static constexpr int kMaxWrongAttempts = 5;

    using Clock = std::function<qint64()>; // ms since the epoch

    explicit PairingCode(Clock clock = {});

    // A fresh code replaces the pending one and starts its 60 seconds.
    QString generate();

    // True exactly when `code` is the pending code and it has not expired; it is then
    // consumed. A wrong code counts against the pending one; an expired code stays in place.
    bool consume(const std::optional<QString>& code);

    bool isPending() const { return m_code.has_value(); }

private:
    qint64 now() const;

    Clock m_clock;
    std::optional<QString> m_code;
    qint64 m_expiresAt = 0;
    int m_wrongAttempts = 0;
};

} // namespace gavrello
