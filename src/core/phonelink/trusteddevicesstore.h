#pragma once

#include "phonelink/trusteddevice.h"

#include <optional>
#include <vector>

namespace gavrello {

// The paired phones, in pairing order, persisted in `trusted_devices.json` in the data folder.
// Every credential check of the phone link goes through isValid().
class TrustedDevicesStore {
public:
    static constexpr auto kFileName = "trusted_devices.json";

    TrustedDevicesStore() = default;

    // Never fails: what precedes a damaged part of the file is kept, the rest is dropped.
    static TrustedDevicesStore load(const QString& folder);

    // Records the device (replacing an earlier record of the same id, in its place), rewrites
    // the file and returns the new plain token; it exists only in the caller's hands.
    // A write error goes to the caller, with the record already in memory.
    QString pair(const QString& deviceId, const QString& deviceName);

    // One lookup and one SHA-256; no file access.
    bool isValid(const std::optional<QString>& deviceId, const std::optional<QString>& token) const;

    static QString hash(const QString& token);

    const std::vector<TrustedDevice>& devices() const { return m_devices; }
    const QString& filePath() const { return m_filePath; }

private:
    explicit TrustedDevicesStore(QString filePath) : m_filePath(std::move(filePath)) {}
    void put(TrustedDevice device);
    void persist() const;

    QString m_filePath;
    std::vector<TrustedDevice> m_devices; // few entries: a list keeps the order for free
};

} // namespace gavrello
