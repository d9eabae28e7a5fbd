/*
 * Runs a UDP socket on the network loop's io_context. It hands each received datagram to the Qt
 * event loop for an answer and sends any reply back to the sender from the network thread. The
 * shared DiscoveryState keeps the socket, buffer and callback alive for pending asynchronous
 * operations; DiscoverySocket only opens, binds and closes it.
 */
#include "phonelink/transport/discoverysocket.h"

#include "phonelink/transport/loopbridge.h"
#include "phonelink/transport/networkloop.h"
#include "util/error.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/unicast.hpp>
#include <boost/asio/post.hpp>

#include <array>
#include <atomic>

namespace gavrello::transport {

namespace net = boost::asio;
using udp = net::ip::udp;

namespace {
constexpr std::size_t kMaxDatagram = 64 * 1024;
// Datagrams waiting for the event loop; a flood beyond this is dropped, not queued.
constexpr int kMaxWaiting = 64;
}

struct DiscoveryState : std::enable_shared_from_this<DiscoveryState> {
    DiscoveryState(net::io_context& context, std::weak_ptr<net::io_context> loop)
        : socket(context)
        , loop(std::move(loop))
    {
    }

    void receive()
    {
        // Each completion re-arms the receive, so one receive is pending at a time. The handler's
        // shared_ptr keeps the state alive until the socket closes and the abort arrives.
        socket.async_receive_from(net::buffer(buffer), sender,
                                  [self = shared_from_this()](boost::system::error_code error, std::size_t size) {
                                      if (error == net::error::operation_aborted || !self->socket.is_open())
                                          return;
                                      // Other errors and empty datagrams are skipped, but
                                      // receiving goes on.
                                      if (!error && size > 0)
                                          self->askQt(QByteArray(self->buffer.data(), qsizetype(size)), self->sender);
                                      self->receive();
                                  });
    }

    void askQt(QByteArray datagram, udp::endpoint from)
    {
        if (waiting >= kMaxWaiting)
            return;
        ++waiting;
        postToQt(qtContext, [answer = answer, datagram = std::move(datagram), from, loop = loop,
                             weak = weak_from_this(), waiting = &waiting] {
            --*waiting;
            std::optional<QByteArray> reply = answer(datagram);
            if (!reply)
                return;
            // The reply side holds only a weak pointer to the state, so a socket gone meanwhile
            // drops the reply. The reply bytes sit in a shared_ptr that the send handler also
            // holds until the send completes.
            postToNetwork(loop, [weak, from, reply = std::make_shared<QByteArray>(std::move(*reply))] {
                if (const auto self = weak.lock())
                    self->socket.async_send_to(net::buffer(reply->constData(), std::size_t(reply->size())), from,
                                               [reply](boost::system::error_code, std::size_t) {});
            });
        });
    }

    udp::socket socket;
    std::weak_ptr<net::io_context> loop;
    DiscoverySocket::Answer answer;
    QObject* qtContext = nullptr;
    quint16 port = 0;
    std::atomic<int> waiting{0}; // counted up on the network thread, down on the Qt loop
    udp::endpoint sender;
    std::array<char, kMaxDatagram> buffer;
};

DiscoverySocket::DiscoverySocket(NetworkLoop& loop, quint16 port, Answer answer, QObject* qtContext)
    : m_state(std::make_shared<DiscoveryState>(loop.context(), loop.handle()))
{
    m_state->answer = std::move(answer);
    m_state->qtContext = qtContext;
    boost::system::error_code error;
    auto& socket = m_state->socket;
    socket.open(udp::v4(), error);
    if (!error)
        socket.set_option(net::socket_base::reuse_address(true), error);
    if (!error)
        socket.set_option(net::ip::unicast::hops(1), error);
    if (!error)
        socket.bind(udp::endpoint(udp::v4(), port), error);
    if (error)
        throw Error(QStringLiteral("Discovery non disponibile: %1").arg(QString::fromStdString(error.message())));
    // Reading the bound port back gives the real one when `port` was 0 and the system chose it.
    m_state->port = socket.local_endpoint(error).port();
    // The first receive is posted rather than started here, so it begins on the network thread.
    net::post(socket.get_executor(), [state = m_state] { state->receive(); });
}

DiscoverySocket::~DiscoverySocket()
{
    boost::system::error_code ignored;
    m_state->socket.close(ignored);
}

quint16 DiscoverySocket::port() const
{
    return m_state->port;
}

} // namespace gavrello::transport
