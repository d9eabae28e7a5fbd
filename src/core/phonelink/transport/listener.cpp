/*
 * Owns a TCP acceptor and the set of live sessions, both handled on the network thread once open()
 * returns. open() binds synchronously and throws on failure, then posts the first accept. Each
 * accepted socket is either dropped because the set is full, or built into a session by the
 * factory, stored and started. A session reports its end through a callback that holds only a weak
 * pointer, and forget() removes it; close() aborts every session at once.
 */
#include "phonelink/transport/listener.h"

#include "util/error.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace gavrello::transport {

namespace net = boost::asio;
using tcp = net::ip::tcp;

Listener::Listener(net::io_context& context, std::size_t maxConnections, SessionFactory factory)
    : m_acceptor(context)
    , m_maxConnections(maxConnections)
    , m_factory(std::move(factory))
{
}

std::shared_ptr<Listener> Listener::open(net::io_context& context, const QString& address, quint16 port,
                                         std::size_t maxConnections, SessionFactory factory)
{
    std::shared_ptr<Listener> listener(new Listener(context, maxConnections, std::move(factory)));
    boost::system::error_code error;
    // A bad address sets error, so the remaining steps are skipped and the code reaches the throw.
    const tcp::endpoint endpoint(net::ip::make_address(address.toStdString(), error), port);
    auto& acceptor = listener->m_acceptor;
    if (!error)
        acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error)
        throw Error(QStringLiteral("Impossibile ascoltare su %1:%2: %3")
                        .arg(address)
                        .arg(port)
                        .arg(QString::fromStdString(error.message())));
    // With port 0 this reads back the port the system assigned.
    listener->m_port = acceptor.local_endpoint(error).port();
    // The network thread owns the acceptor from now on.
    net::post(acceptor.get_executor(), [listener] { listener->accept(); });
    return listener;
}

void Listener::close()
{
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    for (const auto& session : m_sessions)
        session->abort();
    m_sessions.clear();
    // Resets the mirror for other threads, since the set was emptied without forget().
    m_connectionCount = 0;
}

void Listener::accept()
{
    m_acceptor.async_accept([self = shared_from_this()](boost::system::error_code error, tcp::socket socket) {
        // operation_aborted comes from closing the acceptor; the is_open test also covers a
        // completion that was already queued when close() ran.
        if (error == net::error::operation_aborted || !self->m_acceptor.is_open())
            return;
        // Other accept errors skip this socket but keep the loop accepting.
        if (!error)
            self->adopt(std::move(socket));
        self->accept();
    });
}

void Listener::adopt(tcp::socket socket)
{
    // The cap counts live sessions; with 128 allowed, the 129th socket is closed at once.
    if (m_sessions.size() >= m_maxConnections)
        return; // the socket closes as it goes out of scope
    // Weak, so a session that ends after the listener is gone does nothing.
    std::shared_ptr<Session> session = m_factory(std::move(socket), [weak = weak_from_this()](Session* closed) {
        if (const auto self = weak.lock())
            self->forget(closed);
    });
    m_sessions.insert(session);
    m_connectionCount = m_sessions.size();
    session->start();
}

void Listener::forget(Session* session)
{
    // A linear search by raw pointer, because the set is keyed by shared_ptr; a pointer already
    // cleared by close() is ignored.
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                 [session](const auto& known) { return known.get() == session; });
    if (it != m_sessions.end())
        m_sessions.erase(it);
    m_connectionCount = m_sessions.size();
}

} // namespace gavrello::transport
