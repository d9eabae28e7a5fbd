#pragma once

#include "platform/preferencestore.h"

#include <QSettings>

namespace gavrello {

// Preferences in an INI file under the user's configuration folder.
class SettingsPreferenceStore final : public PreferenceStore {
public:
    SettingsPreferenceStore();

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;

private:
    mutable QSettings m_settings;
};

} // namespace gavrello
