#include "platform/settingspreferencestore.h"

#include <QStandardPaths>

namespace gavrello {

SettingsPreferenceStore::SettingsPreferenceStore()
    : m_settings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                     + QStringLiteral("/gavrello/preferences.ini"),
                 QSettings::IniFormat)
{
}

QVariant SettingsPreferenceStore::value(const QString& key) const
{
    return m_settings.value(key);
}

void SettingsPreferenceStore::setValue(const QString& key, const QVariant& value)
{
    m_settings.setValue(key, value);
    // Markers guard one-time work: they must survive a crash right after it.
    m_settings.sync();
}

} // namespace gavrello
