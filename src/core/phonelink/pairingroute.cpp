/*
 * Handles a pairing request in a fixed order: the code is consumed, the flag file is written, the
 * device id is checked, the token is issued, the device row is upserted, and the answer is built.
 * A missing device id is reported only after the code is spent and the flag written, so such a
 * request still uses up the code.
 */
#include "phonelink/pairingroute.h"

#include "app/appstate.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "phonelink/pairingcode.h"
#include "phonelink/trusteddevicesstore.h"
#include "platform/platform.h"
#include "platform/standardfolders.h"
#include "util/error.h"

#include <QDateTime>
#include <QFile>

namespace gavrello {

namespace {

// The body of the 400 answer to a request without a device id.
const QByteArray kMissingDeviceId = QByteArrayLiteral(R"({"error":"device_id mancante"})");

// Outside the coroutine: g++ 12 miscompiles braced JSON literals inside one.
HttpResponse pairedAnswer(const QString& token, const QString& deviceId)
{
    return HttpResponse::json({{"status", "ok"}, {"token", token.toStdString()}, {"deviceId", deviceId.toStdString()}});
}

} // namespace

PairingRoute::PairingRoute(AppState& state, PairingCode& code, TrustedDevicesStore& devices)
    : m_state(state)
    , m_code(code)
    , m_devices(devices)
{
}

QString PairingRoute::flagPath() const
{
    // The flag file lives in the platform's temp folder under kFlagFile.
    return m_state.platform().folders.temp() + QLatin1Char('/') + QLatin1String(kFlagFile);
}

QCoro::Task<HttpResponse> PairingRoute::handle(HttpRequest request)
{
    // The code is consumed here, before anything else can fail.
    if (!m_code.consume(request.query(u"code")))
        co_return HttpResponse::unauthorized();

    const QString flag = flagPath();
    QFile file(flag);
    // The write must report exactly two bytes and flush. Any failure throws with the file's error
    // text, and the code is already consumed by then.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("ok") != 2 || !file.flush())
        throw Error(QStringLiteral("Impossibile scrivere %1: %2").arg(flag, file.errorString()));
    file.close();
    logPrint(QStringLiteral("GAVRELLO: flag file scritto in %1").arg(flag));

    const QString deviceId = request.query(u"device_id").value_or(QString());
    if (deviceId.isEmpty())
        co_return HttpResponse::text(400, kMissingDeviceId);
    // An absent device name falls back to kDefaultDeviceName; an empty one given by the phone is
    // kept.
    const QString deviceName = request.query(u"device_name").value_or(QLatin1String(kDefaultDeviceName));

    // The trusted-devices store pairs the device and issues its token before the catalogue row is
    // written.
    const QString token = m_devices.pair(deviceId, deviceName);
    // Built before the co_await: g++ 12 miscompiles braced lists inside one.
    const SqlParams params{deviceId, deviceName, QDateTime::currentMSecsSinceEpoch()};
    // On an existing id only name and last_seen change; type and is_trusted keep their stored
    // values.
    co_await m_state.db().execute(
        QStringLiteral("INSERT INTO devices (id, name, type, last_seen, is_trusted) VALUES (?, ?, 'android', ?, 1) "
                       "ON CONFLICT(id) DO UPDATE SET name = excluded.name, last_seen = excluded.last_seen"),
        params);
    co_return pairedAnswer(token, deviceId);
}

} // namespace gavrello
