/*
 * Keeps the paired phones in memory and mirrors them to one JSON file. load() reads the file once
 * into a store that remembers the path. pair() makes a random token, keeps only its SHA-256
 * through put() and rewrites the whole file with persist(). isValid() checks a presented id and
 * token against the list in memory alone. Records from the file and from pairing both go through
 * put(), so each device id appears at most once.
 */
#include "phonelink/trusteddevicesstore.h"

#include "util/error.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

namespace gavrello {

namespace {

// 32 random bytes become a token of 64 hex digits.
constexpr int kTokenBytes = 32;

using Json = nlohmann::ordered_json;

// Absent or null reads as the default; any other wrong type stops the loading.
QString optionalText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? QString() : QString::fromStdString(it->get<std::string>());
}

QString requiredText(const Json& object, const char* key)
{
    return QString::fromStdString(object.at(key).get<std::string>());
}

} // namespace

TrustedDevicesStore TrustedDevicesStore::load(const QString& folder)
{
    // The store gets its path even when the file is missing, so a later pair() writes to the right
    // place.
    TrustedDevicesStore store(folder + QLatin1Char('/') + QLatin1String(kFileName));
    QFile file(store.m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return store;
    try {
        const Json root = Json::parse(file.readAll().toStdString());
        const auto devices = root.find("devices");
        // A file without a devices array reads as no paired phones, not as damage.
        if (devices == root.end() || devices->is_null() || !devices->is_array())
            return store;
        for (const Json& element : devices.value()) {
            TrustedDevice device;
            device.deviceId = requiredText(element, "deviceId");
            device.tokenHash = requiredText(element, "tokenHash");
            device.deviceName = optionalText(element, "deviceName");
            const auto pairedAt = element.find("pairedAt");
            // A missing or null pairedAt reads as 0.
            device.pairedAt = pairedAt == element.end() || pairedAt->is_null() ? 0 : pairedAt->get<qint64>();
            // A repeated id keeps the position of its first record but takes the values of the
            // last one.
            store.put(std::move(device));
        }
    } catch (const std::exception&) {
        // A damaged file keeps what was read before the damage; the next pairing rewrites it.
    }
    return store;
}

QString TrustedDevicesStore::pair(const QString& deviceId, const QString& deviceName)
{
    unsigned char bytes[kTokenBytes];
    // RAND_bytes returns 1 only on success; any other result stops the pairing before a token
    // exists.
    if (RAND_bytes(bytes, kTokenBytes) != 1)
        throw Error(QStringLiteral("Generatore casuale non disponibile"));
    const QString token =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), kTokenBytes).toHex());
    // The record is put before persist(), so when the write throws, the record is already in
    // memory.
    put({deviceId, deviceName, hash(token), QDateTime::currentMSecsSinceEpoch()});
    persist();
    return token;
}

bool TrustedDevicesStore::isValid(const std::optional<QString>& deviceId, const std::optional<QString>& token) const
{
    if (!deviceId || !token)
        return false;
    const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                 [&](const TrustedDevice& device) { return device.deviceId == *deviceId; });
    // An unknown id and a wrong token both give false. The stored value is compared with the hash
    // of the presented token, never with the token itself.
    return it != m_devices.end() && it->tokenHash == hash(*token);
}

QString TrustedDevicesStore::hash(const QString& token)
{
    // toHex gives lower-case digits, the format tokenHash is kept in.
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void TrustedDevicesStore::put(TrustedDevice device)
{
    const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                 [&](const TrustedDevice& known) { return known.deviceId == device.deviceId; });
    // Replacing in place keeps the pairing order of the list.
    if (it != m_devices.end())
        *it = std::move(device);
    else
        m_devices.push_back(std::move(device));
}

void TrustedDevicesStore::persist() const
{
    Json devices = Json::array();
    for (const TrustedDevice& device : m_devices)
        devices.push_back({{"deviceId", device.deviceId.toStdString()},
                           {"deviceName", device.deviceName.toStdString()},
                           {"tokenHash", device.tokenHash.toStdString()},
                           {"pairedAt", device.pairedAt}});
    const Json root = {{"devices", devices}};

    // The data folder may not exist yet at the first pairing.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // All at once: a crash mid-write must not lose the phones already paired.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(root.dump())) < 0 || !file.commit())
        throw Error(QStringLiteral("Impossibile scrivere %1: %2").arg(m_filePath, file.errorString()));
}

} // namespace gavrello
