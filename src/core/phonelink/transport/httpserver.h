#pragma once

#include "phonelink/transport/limits.h"

#include <QString>

#include <memory>

class QObject;

namespace boost::asio::ssl {
class context;
}

namespace gavrello::transport {

class NetworkLoop;
class RequestHandler;
class Listener;

// An HTTP/1.1 server on the network thread, over TLS or plain TCP. It reads each request's
// head within the limits, lets `handler` admit it on the Qt loop, reads the body, hands the
// whole request to `handler` on the Qt loop and writes the answer it gets back.
class HttpServer {
public:
    // Listens at once on `address`:`port` (0: any free port); throws when it cannot.
    // `qtContext` lives on the Qt loop and must outlive the network loop's run.
    HttpServer(NetworkLoop& loop, const QString& address, quint16 port,
               std::shared_ptr<boost::asio::ssl::context> tls, RequestHandler& handler, QObject* qtContext,
               Limits limits);
    // Closes the listener and every connection. Only once the network loop has stopped.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    quint16 port() const;
    // Open connections, for the tests that check nothing piles up.
    std::size_t connectionCount() const;

private:
    std::shared_ptr<Listener> m_listener;
};

} // namespace gavrello::transport
