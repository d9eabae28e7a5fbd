#pragma once

#include <QObject>

class QSocketNotifier;

namespace gavrello {

// Turns SIGTERM and SIGINT into a Qt signal on the main loop, so that ending the process from
// outside is the same orderly quit as the tray's "Esci".
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    void quitRequested(int signal);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace gavrello
