/*
 * Opens files and folders by handing their local file URL to Qt's desktop services, which pass it
 * to the desktop's default handler. Files are revealed through the freedesktop FileManager1 D-Bus
 * service.
 */
#include "platform/linuxdesktopopener.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace gavrello {

void LinuxDesktopOpener::openFile(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void LinuxDesktopOpener::openFolder(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void LinuxDesktopOpener::revealInFileManager(const QString& path)
{
    QDBusInterface fileManager(QStringLiteral("org.freedesktop.FileManager1"),
                               QStringLiteral("/org/freedesktop/FileManager1"),
                               QStringLiteral("org.freedesktop.FileManager1"),
                               QDBusConnection::sessionBus());
    // When the interface cannot be reached on the session bus, or the call fails, only the parent
    // folder is opened.
    if (fileManager.isValid()) {
        const QStringList uris{QUrl::fromLocalFile(path).toString()};
        // ShowItems takes the item URIs and a startup notification id, which is left empty here.
        const QDBusReply<void> reply = fileManager.call(QStringLiteral("ShowItems"), uris, QString());
        if (reply.isValid())
            return;
    }
    openFolder(QFileInfo(path).absolutePath());
}

} // namespace gavrello
