#pragma once

#include <QString>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <set>

namespace gavrello::transport {

// One connection of a listener, living on the network thread.
class Session {
public:
    virtual ~Session() = default;
    virtual void start() = 0;
    // Drops the connection at once; for the server's own shutdown.
    virtual void abort() = 0;
};

// A listening TCP socket and the sessions it has accepted: at most `maxConnections` at a time
// (newer connections are closed at once), each forgotten when it reports itself closed.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    // Makes the session of an accepted socket; the session calls `closed` once, when it ends.
    using SessionFactory =
        std::function<std::shared_ptr<Session>(boost::asio::ip::tcp::socket socket, std::function<void(Session*)> closed)>;

    // Listens at once on `address`:`port` (0: any free port); throws when it cannot. Accepting
    // starts on the network thread.
    static std::shared_ptr<Listener> open(boost::asio::io_context& context, const QString& address, quint16 port,
                                          std::size_t maxConnections, SessionFactory factory);

    // Closes the socket and every session. Only once the network loop has stopped.
    void close();

    quint16 port() const { return m_port; }
    std::size_t connectionCount() const { return m_connectionCount; }

private:
    Listener(boost::asio::io_context& context, std::size_t maxConnections, SessionFactory factory);
    void accept();
    void adopt(boost::asio::ip::tcp::socket socket);
    void forget(Session* session);

    boost::asio::ip::tcp::acceptor m_acceptor;
    const std::size_t m_maxConnections;
    const SessionFactory m_factory;
    quint16 m_port = 0;
    std::set<std::shared_ptr<Session>> m_sessions; // touched on the network thread only
    std::atomic<std::size_t> m_connectionCount{0};
};

} // namespace gavrello::transport
