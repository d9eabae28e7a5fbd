#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace gavrello::transport {

class NetworkLoop;
struct DiscoveryState;

// The UDP discovery socket. Each datagram goes to `answer` on the Qt loop; what it returns is
// sent back to the datagram's source.
class DiscoverySocket {
public:
    using Answer = std::function<std::optional<QByteArray>(const QByteArray& datagram)>;

    // Binds 0.0.0.0:`port` (address reuse on, TTL 1); throws when it cannot.
    DiscoverySocket(NetworkLoop& loop, quint16 port, Answer answer, QObject* qtContext);
    // Only once the network loop has stopped.
    ~DiscoverySocket();
    DiscoverySocket(const DiscoverySocket&) = delete;
    DiscoverySocket& operator=(const DiscoverySocket&) = delete;

    quint16 port() const;

private:
    std::shared_ptr<DiscoveryState> m_state;
};

} // namespace gavrello::transport
