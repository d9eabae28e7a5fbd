#pragma once

#include "phonelink/transport/limits.h"

#include <QString>

#include <memory>

class QObject;

namespace boost::asio::ssl {
class context;
}

namespace gavrello::transport {

class Listener;
class NetworkLoop;
class UploadHandler;

// The upload channel's TLS server. Each connection carries one request: every byte the phone
// sends until it ends its sending side — with a TLS close_notify or with a plain TCP FIN, both
// are the end of the request. The request goes to `handler` on the Qt loop; its answer is
// written, and the connection is closed either way.
class UploadServer {
public:
    // Listens at once on `address`:`port` (0: any free port); throws when it cannot.
    // `qtContext` lives on the Qt loop and must outlive the network loop's run.
    UploadServer(NetworkLoop& loop, const QString& address, quint16 port, std::shared_ptr<boost::asio::ssl::context> tls,
                 UploadHandler& handler, QObject* qtContext, Limits limits);
    // Closes the listener and every connection. Only once the network loop has stopped.
    ~UploadServer();
    UploadServer(const UploadServer&) = delete;
    UploadServer& operator=(const UploadServer&) = delete;

    quint16 port() const;
    std::size_t connectionCount() const;

private:
    std::shared_ptr<Listener> m_listener;
};

} // namespace gavrello::transport
