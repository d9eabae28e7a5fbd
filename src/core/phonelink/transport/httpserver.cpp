/*
 * Serves HTTP/1.1 on the network thread with one HttpSession per accepted connection, over a TLS
 * or plain TCP stream chosen when the server is built. A session reads a request head within the
 * limits, then hops to the Qt loop, where the handler's admit() may refuse it. It comes back to
 * read any body, hops again so that handle() can build the answer, and writes that answer on the
 * network thread. Answers travel through weak session pointers and the loop's weak handle, so an
 * answer for a closed session or a stopped loop is dropped. After each answer the session either
 * reads the next head on the same connection or shuts down.
 */
#include "phonelink/transport/httpserver.h"

#include "app/detachedtask.h"
#include "phonelink/transport/listener.h"
#include "phonelink/transport/loopbridge.h"
#include "phonelink/transport/networkloop.h"
#include "phonelink/transport/requesthandler.h"

#include <QFile>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/ssl.hpp>

#include <optional>

namespace gavrello::transport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Reply = std::function<void(HttpResponse)>;

namespace {

// Runs on the Qt loop: the handler's answer, or the generic failure, goes back to the session.
QCoro::Task<> answerOnLoop(RequestHandler* handler, HttpRequest request, Reply reply)
{
    // Stays empty when handle() throws, so the catch falls through to the internal-error answer
    // below.
    std::optional<HttpResponse> response;
    try {
        response = co_await handler->handle(std::move(request));
    } catch (...) {
        // The dispatcher answers its routes' errors itself; this is the last resort.
    }
    reply(response ? std::move(*response) : HttpResponse::internalError());
}

// Any error in Beast's HTTP category counts as a malformed request, except end_of_stream and
// partial_message, which mean the peer stopped sending. bad_target is used only to obtain that
// category. Socket and timeout errors are in other categories and are never parse errors.
// header_limit and body_limit are in this category too, so callers must test them first.
bool isParseError(const beast::error_code& error)
{
    return &error.category() == &http::make_error_code(http::error::bad_target).category()
        && error != http::error::end_of_stream && error != http::error::partial_message;
}

// One answer on its way out: the message, the serializer that reads it, and the bytes a span
// body points into.
template <class Body>
struct Outgoing {
    // Owns the bytes a span body points into, so it must outlive message and serializer; the
    // shared_ptr holding this struct keeps all three alive together.
    QByteArray storage;
    http::response<Body> message;
    // Emplaced only once the message is final, because the serializer keeps a reference to it.
    std::optional<http::response_serializer<Body>> serializer;
};

// Server-wide settings copied into each session; onClosed is the listener's callback and is called
// at most once.
struct SessionContext {
    RequestHandler* handler;
    QObject* qtContext;
    std::weak_ptr<net::io_context> loop;
    Limits limits;
    std::function<void(Session*)> onClosed;
};

// Stream is either beast::tcp_stream or an ssl_stream over it; kTls picks the handshake and
// shutdown paths at compile time.
template <class Stream>
class HttpSession final : public Session, public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    // Relies on member order: m_tls is set before m_stream is built, so the raw context pointer is
    // valid for a TLS stream. For a plain stream it may be null and is not used.
    HttpSession(tcp::socket socket, SessionContext context, std::shared_ptr<net::ssl::context> tls)
        : m_tls(std::move(tls))
        , m_stream(makeStream(std::move(socket), m_tls.get()))
        , m_context(std::move(context))
    {
    }

    void start() override
    {
        beast::error_code error;
        // Errors are swallowed here: a failed address lookup or no_delay option does not stop the
        // session.
        m_remoteAddress = socket().remote_endpoint(error).address().to_string(error);
        socket().set_option(tcp::no_delay(true), error);
        if constexpr (kTls) {
            // When the deadline expires the handshake is cancelled, ec is set, and the session
            // closes without a response.
            tcpLayer().expires_after(m_context.limits.handshakeTimeout);
            m_stream.async_handshake(net::ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec)
                                             return self->closeNow();
                                         self->readHeader();
                                     });
        } else {
            readHeader();
        }
    }

    // Only closes the socket and does not call onClosed; the listener drops its own reference
    // after calling this.
    void abort() override
    {
        beast::error_code ignored;
        socket().close(ignored);
    }

private:
    static Stream makeStream(tcp::socket socket, net::ssl::context* tls)
    {
        if constexpr (kTls)
            return Stream(std::move(socket), *tls);
        else
            return Stream(std::move(socket));
    }

    // The lowest layer carries the timer that every expires_after and expires_never call sets.
    beast::tcp_stream& tcpLayer() { return beast::get_lowest_layer(m_stream); }
    tcp::socket& socket() { return tcpLayer().socket(); }

    void readHeader()
    {
        // A fresh parser for each request, since a Beast parser holds one message; the limits must
        // be set before reading begins. m_buffer is kept, so bytes of a pipelined next request
        // already received are not lost.
        m_parser.emplace();
        m_parser->header_limit(m_context.limits.maxHeaderBytes);
        m_parser->body_limit(m_context.limits.maxBodyBytes);
        // This deadline also covers the idle wait between requests on a kept-alive connection.
        tcpLayer().expires_after(m_context.limits.headerTimeout);
        // Stops at the end of the header; any body stays in m_buffer or the socket until
        // readBody().
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->onHeader(ec);
                                });
    }

    // The order of these tests matters: the two limit errors would otherwise be caught by
    // isParseError and answered 400. end_of_stream here is a clean close between requests.
    void onHeader(beast::error_code error)
    {
        if (error == http::error::header_limit)
            return refuse(431, "Request Header Fields Too Large");
        if (error == http::error::body_limit)
            return refuse(413, "Payload Too Large");
        if (isParseError(error))
            return refuse(400, "Bad Request");
        if (error == http::error::end_of_stream)
            return shutdown();
        if (error)
            return closeNow();

        // Derived by Beast from the version and the Connection field; for example, HTTP/1.0
        // without "Connection: keep-alive" yields false.
        m_keepAlive = m_parser->get().keep_alive();
        m_version = m_parser->get().version();
        // True when a body is still expected. If an answer goes out before the body is read, as
        // after a refusal in admit(), send() closes the connection.
        m_bodyUnread = !m_parser->is_done();
        tcpLayer().expires_never(); // the handler on the Qt loop takes the time it needs
        // Only the head goes to admit(), with an empty body.
        askQt(requestFrom(m_parser->get(), QByteArray()), m_bodyUnread);
    }

    // Field names are lower-cased and only the first occurrence is kept: two "X-A" fields with "1"
    // and "2" give x-a = "1".
    HttpRequest requestFrom(const http::request_header<>& header, QByteArray body) const
    {
        HttpRequest request;
        request.method = QByteArray(header.method_string().data(), qsizetype(header.method_string().size()));
        request.target = QByteArray(header.target().data(), qsizetype(header.target().size()));
        for (const auto& field : header) {
            const QByteArray name = QByteArray(field.name_string().data(), qsizetype(field.name_string().size())).toLower();
            if (!request.headers.contains(name))
                request.headers.insert(name, QByteArray(field.value().data(), qsizetype(field.value().size())));
        }
        request.body = std::move(body);
        request.remoteAddress = QString::fromStdString(m_remoteAddress);
        return request;
    }

    // Admission on the Qt loop; a request without a body is handled in the same hop.
    void askQt(HttpRequest head, bool hasBody)
    {
        // Built on the network thread and holding only weak pointers, so work queued on the Qt
        // loop never keeps the session alive.
        const Reply reply = makeReply();
        // The Qt side must not touch the session, so it posts readBody() back to the network
        // thread; a session that has closed meanwhile is skipped.
        const std::function<void()> proceed = [loop = m_context.loop, self = this->weak_from_this()] {
            postToNetwork(loop, [self] {
                if (const auto session = self.lock())
                    session->readBody();
            });
        };
        // On the Qt loop, a refusal is written without reading the body, and with the body unread
        // the connection then closes. With a body, handle() waits for onBodyPart(); without one,
        // it runs now.
        postToQt(m_context.qtContext, [handler = m_context.handler, head = std::move(head), hasBody, reply, proceed] {
            if (std::optional<HttpResponse> refusal = handler->admit(head))
                return reply(std::move(*refusal));
            if (hasBody)
                return proceed();
            startDetached(answerOnLoop(handler, head, reply));
        });
    }

    Reply makeReply()
    {
        return [loop = m_context.loop, self = this->weak_from_this()](HttpResponse response) {
            postToNetwork(loop, [self, response = std::move(response)]() mutable {
                if (const auto session = self.lock())
                    session->write(std::move(response));
            });
        };
    }

    // Each partial read resets idleTimeout, so the deadline bounds silence rather than the whole
    // upload.
    void readBody()
    {
        tcpLayer().expires_after(m_context.limits.idleTimeout);
        http::async_read_some(m_stream, m_buffer, *m_parser,
                              [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                  self->onBodyPart(ec);
                              });
    }

    // A timeout or socket error reaches the generic branch and closes without an answer.
    void onBodyPart(beast::error_code error)
    {
        if (error == http::error::body_limit)
            return refuse(413, "Payload Too Large");
        if (isParseError(error))
            return refuse(400, "Bad Request");
        if (error)
            return closeNow();
        // Keeps reading until the parser has the whole body.
        if (!m_parser->is_done())
            return readBody();
        // Cleared so that send() may keep the connection alive after this answer.
        m_bodyUnread = false;
        tcpLayer().expires_never();
        // Moves the message out of the parser, which is left unused until readHeader() emplaces a
        // new one.
        auto message = m_parser->release();
        HttpRequest request = requestFrom(message.base(), QByteArray::fromStdString(message.body()));
        postToQt(m_context.qtContext, [handler = m_context.handler, request = std::move(request), reply = makeReply()] {
            startDetached(answerOnLoop(handler, request, reply));
        });
    }

    // Forces "Connection: close" and HTTP/1.1, because after a malformed or oversized request the
    // position in the stream cannot be relied on.
    void refuse(unsigned status, const char* text)
    {
        m_keepAlive = false;
        m_version = 11;
        write(HttpResponse::text(int(status), QByteArray(text)));
    }

    void write(HttpResponse answer)
    {
        if (!answer.bodyFile.isEmpty())
            return writeFile(std::move(answer));
        // The body goes out from the answer's own bytes, not from a copy of them.
        auto out = std::make_shared<Outgoing<http::span_body<const char>>>();
        out->storage = std::move(answer.body);
        out->message.body() = {out->storage.constData(), std::size_t(out->storage.size())};
        // The answer is passed on after its body has been moved out; send() reads only its status,
        // content type and headers.
        send(std::move(out), answer);
    }

    // The file is opened here, on the network thread, and read as the socket takes it.
    void writeFile(HttpResponse answer)
    {
        auto out = std::make_shared<Outgoing<http::file_body>>();
        beast::error_code error;
        // beast::file_mode::scan opens the file for reading in sequence.
        out->message.body().open(QFile::encodeName(answer.bodyFile).constData(), beast::file_mode::scan, error);
        // Gone since the handler looked: the generic failure, as for any late error.
        if (error)
            return write(HttpResponse::internalError());
        send(std::move(out), answer);
    }

    template <class Body>
    void send(std::shared_ptr<Outgoing<Body>> out, const HttpResponse& answer)
    {
        auto& response = out->message;
        response.version(m_version);
        response.result(unsigned(answer.status));
        if (!answer.contentType.isEmpty())
            response.set(http::field::content_type, answer.contentType.toStdString());
        // set() replaces an existing field, so a Content-Type among the handler's headers
        // overrides the one set above.
        for (const auto& [name, value] : answer.headers)
            response.set(name.toStdString(), value.toStdString());
        // An unread body would be taken for the next request: such a connection ends here.
        response.keep_alive(m_keepAlive && !m_bodyUnread);
        // Sets Content-Length from the span's length or the file's size.
        response.prepare_payload();
        out->serializer.emplace(response);
        writeSome(std::move(out));
    }

    // The answer in flight lives in the completion handlers, whatever its body type.
    template <class Body>
    void writeSome(std::shared_ptr<Outgoing<Body>> out)
    {
        // Each chunk restarts the idle deadline, so a slow reader is dropped only after
        // idleTimeout of silence.
        tcpLayer().expires_after(m_context.limits.idleTimeout);
        auto& serializer = *out->serializer;
        // The serializer reference stays valid because out moves into the completion handler,
        // keeping the Outgoing alive until the write finishes.
        http::async_write_some(m_stream, serializer,
                               [self = this->shared_from_this(), out = std::move(out)](beast::error_code ec,
                                                                                      std::size_t) mutable {
                                   self->onWritten(ec, std::move(out));
                               });
    }

    template <class Body>
    void onWritten(beast::error_code error, std::shared_ptr<Outgoing<Body>> out)
    {
        if (error)
            return closeNow();
        if (!out->serializer->is_done())
            return writeSome(std::move(out));
        // Read before out is released, since the flag lives in the message.
        const bool keepAlive = out->message.keep_alive();
        // Frees the answer's bytes or file before waiting for the next request, so an idle
        // connection holds no answer.
        out.reset();
        if (keepAlive)
            return readHeader();
        shutdown();
    }

    // TLS sends close_notify within handshakeTimeout and closes whatever the result; plain TCP
    // half-closes the sending side and closes at once.
    void shutdown()
    {
        if constexpr (kTls) {
            tcpLayer().expires_after(m_context.limits.handshakeTimeout);
            m_stream.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->closeNow(); });
        } else {
            beast::error_code ignored;
            socket().shutdown(tcp::socket::shutdown_send, ignored);
            closeNow();
        }
    }

    // std::exchange makes onClosed run at most once, even when closeNow() is reached again. After
    // onClosed the listener drops its reference, and the session lives on only through pending
    // handlers.
    void closeNow()
    {
        beast::error_code ignored;
        socket().close(ignored);
        if (m_context.onClosed)
            std::exchange(m_context.onClosed, nullptr)(this);
    }

    std::shared_ptr<net::ssl::context> m_tls; // before the stream, which uses it
    Stream m_stream;
    SessionContext m_context;
    // Kept across requests, so it may already hold the start of the next request.
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::string m_remoteAddress;
    unsigned m_version = 11;
    bool m_keepAlive = false;
    bool m_bodyUnread = false;
};

} // namespace

// The factory builds each session with a copy of the shared settings and the listener's close
// callback.
HttpServer::HttpServer(NetworkLoop& loop, const QString& address, quint16 port, std::shared_ptr<net::ssl::context> tls,
                       RequestHandler& handler, QObject* qtContext, Limits limits)
{
    const auto factory = [tls, handler = &handler, qtContext, loop = loop.handle(),
                          limits](tcp::socket socket, std::function<void(Session*)> closed) -> std::shared_ptr<Session> {
        SessionContext context{handler, qtContext, loop, limits, std::move(closed)};
        // A null tls selects plain TCP.
        if (tls)
            return std::make_shared<HttpSession<beast::ssl_stream<beast::tcp_stream>>>(std::move(socket),
                                                                                     std::move(context), tls);
        return std::make_shared<HttpSession<beast::tcp_stream>>(std::move(socket), std::move(context), tls);
    };
    // Listener::open throws when it cannot bind, so the constructor throws and no server exists.
    m_listener = Listener::open(loop.context(), address, port, limits.maxConnections, factory);
}

HttpServer::~HttpServer()
{
    m_listener->close();
}

quint16 HttpServer::port() const
{
    return m_listener->port();
}

std::size_t HttpServer::connectionCount() const
{
    // An atomic counter, readable from outside the network thread.
    return m_listener->connectionCount();
}

} // namespace gavrello::transport
