/*
 * Holds the one pending pairing code with its deadline and its wrong-guess count; generate resets
 * all three, and consume checks the code and clears it. Time comes from the injected clock when
 * one is set, otherwise from the system clock.
 */
#include "phonelink/pairingcode.h"

#include "app/logservice.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace gavrello {

namespace {
// With kCodeCount, bounded() gives 0 to 899999, so codes run from 100000 to 999999 and always have
// six digits.
constexpr quint32 kLowestCode = 100000;
constexpr quint32 kCodeCount = 900000;
} // namespace

PairingCode::PairingCode(Clock clock)
    : m_clock(std::move(clock))
{
}

QString PairingCode::generate()
{
    // The system source: a guessable generator would make the code guessable too.
    m_code = QString::number(kLowestCode + QRandomGenerator::system()->bounded(kCodeCount));
    m_expiresAt = now() + kLifetimeMs;
    m_wrongAttempts = 0;
    return *m_code;
}

bool PairingCode::consume(const std::optional<QString>& code)
{
    if (!code || !m_code)
        return false;
    // An expired code is not cleared; it keeps failing until generate replaces it.
    if (now() >= m_expiresAt)
        return false;
    if (*code != *m_code) {
        logPrint(QStringLiteral("Abbinamento rifiutato: codice errato"));
        // The fifth wrong guess withdraws the code, and even the right code then fails until a new
        // one is generated.
        if (++m_wrongAttempts >= kMaxWrongAttempts) {
            m_code.reset();
            logPrint(QStringLiteral("Codice di abbinamento annullato dopo %1 tentativi errati").arg(kMaxWrongAttempts));
        }
        return false;
    }
    m_code.reset();
    return true;
}

qint64 PairingCode::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

} // namespace gavrello
