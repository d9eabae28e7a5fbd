#pragma once

#include <QObject>

namespace gavrello {

class AppState;

// The map page's channel to the program: each message it posts goes to the state as text.
class HostBridge : public QObject {
    Q_OBJECT
public:
    explicit HostBridge(AppState& state, QObject* parent = nullptr)
        : QObject(parent)
        , m_state(state)
    {
    }

    Q_INVOKABLE void postMessage(const QString& text);

private:
    AppState& m_state;
};

} // namespace gavrello
