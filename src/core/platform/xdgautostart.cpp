#include "platform/xdgautostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace gavrello {

XdgAutostart::XdgAutostart(QString executable)
    : m_executable(std::move(executable))
{
}

QString XdgAutostart::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/gavrello.desktop");
}

bool XdgAutostart::isEnabled() const
{
    return QFile::exists(entryPath());
}

void XdgAutostart::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        QFile::remove(path);
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QString entry = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Gavrello\n"
        "Exec=%1 --minimized\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n").arg(quoteExecArgument(m_executable));
    file.write(entry.toUtf8());
    file.commit();
}

QString XdgAutostart::quoteExecArgument(const QString& argument)
{
    // Desktop entries: inside double quotes, " ` $ and \ take a backslash; the Exec key is
    // then unescaped once more as a string value, so backslashes are doubled again, and %
    // stands for a field code unless doubled.
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + c;
        else if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace gavrello
