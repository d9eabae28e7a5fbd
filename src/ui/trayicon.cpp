/*
 * Builds the tray icon and its two-entry menu, and turns the menu actions and a plain click into
 * the showWindowRequested and quitRequested signals.
 */
#include "trayicon.h"

#include "app/logservice.h"

#include <QCoreApplication>

namespace gavrello {

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent)
{
    // The icon file is read from an assets folder beside the executable.
    m_icon.setIcon(QIcon(QCoreApplication::applicationDirPath() + QStringLiteral("/assets/tray_icon.svg")));
    m_icon.setToolTip(QStringLiteral("Gavrello"));

    QAction* show = m_menu.addAction(QStringLiteral("Apri Gavrello"));
    show->setObjectName(QStringLiteral("show"));
    m_menu.addSeparator();
    QAction* quit = m_menu.addAction(QStringLiteral("Esci"));
    quit->setObjectName(QStringLiteral("quit"));
    connect(show, &QAction::triggered, this, &TrayIcon::showWindowRequested);
    connect(quit, &QAction::triggered, this, &TrayIcon::quitRequested);
    m_icon.setContextMenu(&m_menu);

    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click shows the window; other activation reasons emit nothing here.
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT showWindowRequested();
    });

    // A missing notification area is only logged; the icon is shown regardless.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        logPrint(QStringLiteral("[Tray] area di notifica non disponibile"));
    m_icon.show();
}

} // namespace gavrello
