#pragma once

#include <QString>
#include <QVariant>

namespace gavrello {

// The per-user key-value store of the program's few persistent settings and one-time markers.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;

    // A boolean marker counts as set only when it holds true.
    bool isTrue(const QString& key) const { return value(key).toBool(); }
};

} // namespace gavrello
