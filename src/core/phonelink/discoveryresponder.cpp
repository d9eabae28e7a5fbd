/*
 * Turns one received datagram into an optional reply: a JSON ping whose device id and token the
 * trusted-devices store accepts gets a pong with the host name, and anything else yields none.
 */
#include "phonelink/discoveryresponder.h"

#include "phonelink/trusteddevicesstore.h"

#include <nlohmann/json.hpp>

namespace gavrello {

namespace {
// An absent key gives none; a present non-string value makes get throw, which answer catches and
// drops.
std::optional<QString> optionalText(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}
} // namespace

DiscoveryResponder::DiscoveryResponder(const TrustedDevicesStore& devices, QString hostName)
    : m_devices(devices)
    , m_hostName(std::move(hostName))
{
}

std::optional<QByteArray> DiscoveryResponder::answer(const QByteArray& datagram) const
{
    try {
        const auto ping = nlohmann::json::parse(datagram.constBegin(), datagram.constEnd());
        // value with a null default keeps a missing type from throwing; the comparison is then
        // false and the datagram is ignored.
        if (!ping.is_object() || ping.value("type", nlohmann::json()) != "gavrello_ping")
            return std::nullopt;
        // A missing id or token is passed on as none; whether that passes is the store's decision.
        if (!m_devices.isValid(optionalText(ping, "device_id"), optionalText(ping, "token")))
            return std::nullopt;
        // ordered_json keeps type before deviceName in the dumped text.
        const nlohmann::ordered_json pong = {{"type", "gavrello_pong"}, {"deviceName", m_hostName.toStdString()}};
        return QByteArray::fromStdString(pong.dump());
    } catch (const std::exception&) {
        return std::nullopt; // a stray or hostile datagram: dropped without a word
    }
}

} // namespace gavrello
