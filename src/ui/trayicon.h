#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace gavrello {

// The notification-area icon: a click or "Apri Gavrello" shows the window, "Esci" ends the program.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(QObject* parent = nullptr);

Q_SIGNALS:
    void showWindowRequested();
    void quitRequested();

private:
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};

} // namespace gavrello
