#include "phonelink/transport/uploadserver.h"

#include "app/detachedtask.h"
#include "phonelink/transport/listener.h"
#include "phonelink/transport/loopbridge.h"
#include "phonelink/transport/networkloop.h"
#include "phonelink/transport/uploadhandler.h"
#include "util/largebuffer.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

namespace gavrello::transport {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using Reply = std::function<void(std::optional<QByteArray>)>;

// Bytes the upload connections hold right now; touched on the network thread only.
struct UploadBudget {
    std::uint64_t inFlight = 0;
};

namespace {

// Most requests fit the first receive buffer; a longer one (a file) is given room for the
// largest allowed request at once, so that it is never moved while it arrives.
constexpr qsizetype kFirstBufferBytes = 256 * 1024;
// Free room below which the buffer grows before the next read.
constexpr qsizetype kMinReadRoom = 64 * 1024;

QCoro::Task<> answerOnLoop(UploadHandler* handler, QByteArray request, Reply reply)
{
    std::optional<QByteArray> answer;
    try {
        answer = co_await handler->handle(std::move(request));
    } catch (...) {
        // The handler reports its own errors; a connection without an answer is the fallback.
    }
    reply(std::move(answer));
}

struct UploadContext {
    UploadHandler* handler;
    QObject* qtContext;
    std::weak_ptr<net::io_context> loop;
    Limits limits;
    std::shared_ptr<UploadBudget> budget;
    std::function<void(Session*)> onClosed;
};

class UploadSession final : public Session, public std::enable_shared_from_this<UploadSession> {
public:
    UploadSession(tcp::socket socket, UploadContext context, std::shared_ptr<net::ssl::context> tls)
        : m_tls(std::move(tls))
        , m_stream(std::move(socket), *m_tls)
        , m_context(std::move(context))
    {
    }

    void start() override
    {
        beast::error_code ignored;
        socket().set_option(tcp::no_delay(true), ignored);
        tcpLayer().expires_after(m_context.limits.handshakeTimeout);
        m_stream.async_handshake(net::ssl::stream_base::server, [self = shared_from_this()](beast::error_code error) {
            if (error)
                return self->closeNow(); // never a request: nothing to report
            self->readSome();
        });
    }

    void abort() override
    {
        beast::error_code ignored;
        socket().close(ignored);
    }

private:
    beast::tcp_stream& tcpLayer() { return beast::get_lowest_layer(m_stream); }
    tcp::socket& socket() { return tcpLayer().socket(); }

    void readSome()
    {
        if (m_request.size() - m_length < kMinReadRoom) {
            // One byte past the cap is enough to know a request is too long.
            const auto cap = qsizetype(m_context.limits.maxUploadBytes) + 1;
            const qsizetype size = m_request.isEmpty() ? std::min(kFirstBufferBytes, cap) : cap;
            reserveLarge(m_request, size);
            m_request.resize(size);
        }
        tcpLayer().expires_after(m_context.limits.idleTimeout);
        m_stream.async_read_some(net::buffer(m_request.data() + m_length, std::size_t(m_request.size() - m_length)),
                                 [self = shared_from_this()](beast::error_code error, std::size_t size) {
                                     self->onRead(error, size);
                                 });
    }

    void onRead(beast::error_code error, std::size_t size)
    {
        m_length += qsizetype(size);
        m_charged += size;
        m_context.budget->inFlight += size;
        if (std::uint64_t(m_length) > m_context.limits.maxUploadBytes)
            return fail(QStringLiteral("richiesta oltre %1 byte: i file grandi vanno inviati a blocchi")
                            .arg(m_context.limits.maxUploadBytes));
        if (m_context.budget->inFlight > m_context.limits.maxUploadBytesInFlight)
            return fail(QStringLiteral("troppi dati in arrivo insieme, connessione chiusa"));
        // The end of the sending side, however the phone ended it, is the end of the request: a
        // close_notify is eof, a bare FIN is stream_truncated. Either way the TLS session can
        // still write the answer on the half-open connection (the FIN reached Asio, not OpenSSL).
        if (error == net::error::eof || error == net::ssl::error::stream_truncated)
            return finish();
        if (error == beast::error::timeout)
            return fail(QStringLiteral("nessun dato ricevuto per %1 ms").arg(m_context.limits.idleTimeout.count()));
        if (error)
            return fail(QString::fromStdString(error.message()));
        readSome();
    }

    void finish()
    {
        if (m_length == 0)
            return shutdown();
        m_request.truncate(m_length);
        m_request.squeeze();
        tcpLayer().expires_never(); // the handler on the Qt loop takes the time it needs
        postToQt(m_context.qtContext,
                 [handler = m_context.handler, request = std::exchange(m_request, {}), reply = makeReply()]() mutable {
                     startDetached(answerOnLoop(handler, std::move(request), std::move(reply)));
                 });
    }

    Reply makeReply()
    {
        return [loop = m_context.loop, self = weak_from_this()](std::optional<QByteArray> answer) {
            postToNetwork(loop, [self, answer = std::move(answer)]() mutable {
                const auto session = self.lock();
                if (session && answer)
                    session->write(std::move(*answer));
                else if (session)
                    session->shutdown();
            });
        };
    }

    void write(QByteArray answer)
    {
        m_answer = std::move(answer);
        tcpLayer().expires_after(m_context.limits.idleTimeout);
        net::async_write(m_stream, net::buffer(m_answer.constData(), std::size_t(m_answer.size())),
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (error)
                                 return self->closeNow();
                             self->shutdown();
                         });
    }

    void fail(const QString& reason)
    {
        postToQt(m_context.qtContext, [handler = m_context.handler, reason] { handler->failed(reason); });
        closeNow();
    }

    void shutdown()
    {
        tcpLayer().expires_after(m_context.limits.handshakeTimeout);
        m_stream.async_shutdown([self = shared_from_this()](beast::error_code) { self->closeNow(); });
    }

    void closeNow()
    {
        beast::error_code ignored;
        socket().close(ignored);
        m_request = {};
        m_context.budget->inFlight -= std::exchange(m_charged, 0);
        if (m_context.onClosed)
            std::exchange(m_context.onClosed, nullptr)(this);
    }

    std::shared_ptr<net::ssl::context> m_tls; // before the stream, which uses it
    beast::ssl_stream<beast::tcp_stream> m_stream;
    UploadContext m_context;
    QByteArray m_request;
    qsizetype m_length = 0;
    std::uint64_t m_charged = 0;
    QByteArray m_answer;
};

} // namespace

UploadServer::UploadServer(NetworkLoop& loop, const QString& address, quint16 port,
                           std::shared_ptr<net::ssl::context> tls, UploadHandler& handler, QObject* qtContext,
                           Limits limits)
{
    const auto factory = [tls, handler = &handler, qtContext, loop = loop.handle(), limits,
                          budget = std::make_shared<UploadBudget>()](
                             tcp::socket socket, std::function<void(Session*)> closed) -> std::shared_ptr<Session> {
        return std::make_shared<UploadSession>(std::move(socket),
                                               UploadContext{handler, qtContext, loop, limits, budget, std::move(closed)},
                                               tls);
    };
    m_listener = Listener::open(loop.context(), address, port, limits.maxConnections, factory);
}

UploadServer::~UploadServer()
{
    m_listener->close();
}

quint16 UploadServer::port() const
{
    return m_listener->port();
}

std::size_t UploadServer::connectionCount() const
{
    return m_listener->connectionCount();
}

} // namespace gavrello::transport
