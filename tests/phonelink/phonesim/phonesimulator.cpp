/*
 * Plays the phone side of the link for the tests and the command-line tool. It sends HTTPS
 * requests to the API port, JSON requests over a raw TLS upload channel, UDP discovery pings, and
 * plain HTTP or raw byte exchanges. TLS connections skip chain verification and instead compare
 * the SHA-256 of the server certificate with the pinned fingerprint, when one is set. Credentials
 * set by pair() or setCredentials travel as headers on API requests and as fields of upload
 * requests. Every call opens its own io_context and connection, so calls block, and between calls
 * the object keeps only its host, ports, pinned fingerprint, credentials and the last fingerprint
 * it saw.
 */
#include "phonesim/phonesimulator.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/socket.h>

#include <csignal>
#include <cstdio>
#include <functional>

namespace gavrello::phonesim {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// Bounds each blocking read and write on client sockets unless a caller passes its own wait.
constexpr std::chrono::milliseconds kSocketTimeout = std::chrono::seconds(20);
// Size of the head and of the tail that identityHash hashes for large files.
constexpr std::size_t kIdentityBlock = 64 * 1024;

void limitWaiting(tcp::socket& socket, std::chrono::milliseconds wait = kSocketTimeout)
{
    // A blocking client must not hang a test when the server never answers.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    // timeval needs whole seconds plus microseconds. For example, 400 ms becomes {0, 400000} and
    // 20 s becomes {20, 0}.
    const timeval timeout{seconds.count(), long((wait - seconds).count() * 1000)};
    // With both timeouts a stalled read or write fails instead of blocking forever.
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

using SslContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using Ssl = std::unique_ptr<SSL, decltype(&SSL_free)>;

// Two lowercase hex digits per byte. digits holds the two characters plus the terminator that
// snprintf writes.
std::string hex(const unsigned char* bytes, std::size_t size)
{
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

std::string certificateFingerprint(SSL* ssl)
{
    // The get1 call returns a new reference, released as soon as the DER encoding exists.
    X509* certificate = SSL_get1_peer_certificate(ssl);
    if (!certificate)
        throw FingerprintMismatch("the PC presented no certificate");
    unsigned char* der = nullptr;
    // Passed a null pointer, i2d_X509 allocates der itself. The digest is over the DER bytes,
    // giving the usual 64-character SHA-256 certificate fingerprint.
    const int length = i2d_X509(certificate, &der);
    X509_free(certificate);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, std::size_t(length), digest);
    OPENSSL_free(der);
    return hex(digest, sizeof digest);
}

http::request<http::string_body> makeRequest(const std::string& method, const std::string& target,
                                             const std::string& host, const std::string& body,
                                             const std::map<std::string, std::string>& headers)
{
    http::request<http::string_body> request;
    request.method_string(method);
    request.target(target);
    request.version(11);
    request.set(http::field::host, host);
    // Caller headers are set after Host, and set replaces an existing field, so a caller-supplied
    // Host wins.
    for (const auto& [name, value] : headers)
        request.set(name, value);
    request.body() = body;
    // prepare_payload sets Content-Length from the body. keep_alive(false) asks the server to
    // close after answering, since each connection carries one request.
    request.prepare_payload();
    request.keep_alive(false);
    return request;
}

Answer answerFrom(http::response<http::string_body>&& response)
{
    Answer answer;
    answer.status = int(response.result_int());
    answer.body = std::move(response.body()); // tens of megabytes for a merge
    for (const auto& field : response) {
        std::string name(field.name_string());
        // Names are lower-cased so lookups such as content-type work whatever case the server
        // used. A repeated name keeps its last value.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        answer.headers[name] = std::string(field.value());
    }
    const auto type = answer.headers.find("content-type");
    answer.contentType = type == answer.headers.end() ? std::string() : type->second;
    return answer;
}

template <typename Stream>
Answer roundTrip(Stream& stream, const http::request<http::string_body>& request)
{
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raises beast's default body limit to 1 GiB so very large answers still parse.
    parser.body_limit(std::uint64_t(1) << 30);
    http::read(stream, buffer, parser);
    return answerFrom(parser.release());
}

} // namespace

PhoneSimulator::PhoneSimulator(std::string host, unsigned short apiPort, std::string fingerprint,
                               unsigned short uploadPort)
    : m_host(std::move(host))
    , m_apiPort(apiPort)
    , m_uploadPort(uploadPort)
    , m_fingerprint(std::move(fingerprint))
{
}

Answer PhoneSimulator::request(const std::string& method, const std::string& target, const std::string& body,
                               const std::map<std::string, std::string>& headers)
{
    net::io_context context;
    net::ssl::context tls(net::ssl::context::tls_client);
    // Self-signed: trust comes from the pinned fingerprint, not from a chain.
    tls.set_verify_mode(net::ssl::verify_none);
    net::ssl::stream<tcp::socket> stream(context, tls);
    tcp::resolver resolver(context);
    net::connect(stream.next_layer(), resolver.resolve(m_host, std::to_string(m_apiPort)));
    // Timeouts go on after connecting but before the handshake, so a silent server cannot stall
    // the handshake either.
    limitWaiting(stream.next_layer());
    stream.handshake(net::ssl::stream_base::client);
    // Recorded before the check, so lastFingerprint also shows an unpinned or mismatching
    // certificate.
    m_lastFingerprint = certificateFingerprint(stream.native_handle());
    if (!m_fingerprint.empty() && m_lastFingerprint != m_fingerprint)
        throw FingerprintMismatch("certificate fingerprint " + m_lastFingerprint + " is not the paired PC's");

    // emplace leaves a header the caller already passed in place, so explicit credential headers
    // win over the stored ones.
    std::map<std::string, std::string> allHeaders = headers;
    if (m_credentials) {
        allHeaders.emplace("x-gavrello-device-id", m_credentials->deviceId);
        allHeaders.emplace("x-gavrello-token", m_credentials->token);
    }
    const Answer answer = roundTrip(stream, makeRequest(method, target, m_host, body, allHeaders));
    // A failing TLS shutdown is ignored because the answer is already complete.
    boost::system::error_code ignored;
    stream.shutdown(ignored);
    return answer;
}

UploadAnswer PhoneSimulator::upload(nlohmann::json request, Ending ending, std::chrono::milliseconds wait)
{
    // Fields already in the request win, so a caller can send a different device id or token.
    if (m_credentials && !request.contains("device_id"))
        request["device_id"] = m_credentials->deviceId;
    if (m_credentials && !request.contains("token"))
        request["token"] = m_credentials->token;
    return uploadBytes(request.dump(), ending, wait);
}

UploadAnswer PhoneSimulator::uploadBytes(const std::string& bytes, Ending ending, std::chrono::milliseconds wait)
{
    // Plain OpenSSL on the socket rather than Asio's stream: the phone must be able to send its
    // close_notify (or a bare FIN) and still read the answer on the same connection.
    // A PC that hangs up on a request must not end the process that sends it.
    static const auto ignorePipe = std::signal(SIGPIPE, SIG_IGN);
    (void)ignorePipe;
    net::io_context context;
    tcp::socket socket(context);
    tcp::resolver resolver(context);
    net::connect(socket, resolver.resolve(m_host, std::to_string(m_uploadPort)));
    limitWaiting(socket, wait);
    // A new OpenSSL context per upload, with no chain verification configured; the fingerprint
    // comparison below is the only check.
    const SslContext tls(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    const Ssl ssl(SSL_new(tls.get()), &SSL_free);
    SSL_set_fd(ssl.get(), socket.native_handle());
    if (SSL_connect(ssl.get()) != 1)
        throw std::runtime_error("TLS handshake with the upload channel failed");
    m_lastFingerprint = certificateFingerprint(ssl.get());
    if (!m_fingerprint.empty() && m_lastFingerprint != m_fingerprint)
        throw FingerprintMismatch("certificate fingerprint " + m_lastFingerprint + " is not the paired PC's");

    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // At most 1 MiB per call, which also keeps the length within the int that SSL_write takes.
        const int written = SSL_write(ssl.get(), bytes.data() + sent, int(std::min<std::size_t>(bytes.size() - sent, 1 << 20)));
        if (written <= 0)
            throw std::runtime_error("the upload channel stopped reading the request");
        sent += std::size_t(written);
    }
    // For any other Ending nothing follows the request bytes, and the write side stays open.
    if (ending == Ending::CloseNotify)
        SSL_shutdown(ssl.get()); // sends the alert; the answer is still read below
    else if (ending == Ending::TcpFin)
        ::shutdown(socket.native_handle(), SHUT_WR);

    UploadAnswer answer;
    std::array<char, 16 * 1024> buffer;
    for (;;) {
        // Stops at the first SSL_read that returns zero or less: a close, an error, or the receive
        // timeout set by limitWaiting.
        const int received = SSL_read(ssl.get(), buffer.data(), int(buffer.size()));
        if (received <= 0)
            break; // the PC's close_notify, its FIN, or no answer in time
        answer.body.append(buffer.data(), std::size_t(received));
    }
    // An empty body counts as no answer, whatever ended the read.
    answer.answered = !answer.body.empty();
    return answer;
}

UploadAnswer PhoneSimulator::sendFile(const PhoneFile& file, Ending ending)
{
    return upload({{"command", "send_file"}, {"file", file.description()}, {"bytes", base64(file.bytes)}}, ending);
}

nlohmann::json PhoneSimulator::chunkRequest(const PhoneFile& file, std::size_t chunkSize, int index) const
{
    // Chunk count rounded up, and at least 1 so an empty file still sends one chunk. For example,
    // 20 MiB in 16 MiB chunks gives (20 + 15) / 16 = 2, and the last chunk is shorter because
    // substr stops at the end.
    const std::size_t total = std::max<std::size_t>(1, (file.bytes.size() + chunkSize - 1) / chunkSize);
    return {{"command", "send_file_chunk"},
            {"file", file.description()},
            {"bytes", base64(file.bytes.substr(std::size_t(index) * chunkSize, chunkSize))},
            {"chunk_index", index},
            {"total_chunks", total},
            {"chunk_size", chunkSize}};
}

std::vector<UploadAnswer> PhoneSimulator::sendChunks(const PhoneFile& file, std::size_t chunkSize,
                                                     std::vector<int> order, Ending ending)
{
    // An empty order means every chunk in sequence. A given order is sent as is, with repeats and
    // gaps included.
    if (order.empty()) {
        const std::size_t total = std::max<std::size_t>(1, (file.bytes.size() + chunkSize - 1) / chunkSize);
        for (std::size_t i = 0; i < total; ++i)
            order.push_back(int(i));
    }
    std::vector<UploadAnswer> answers;
    for (const int index : order)
        answers.push_back(upload(chunkRequest(file, chunkSize, index), ending));
    return answers;
}

Answer PhoneSimulator::pair(const std::string& code, const std::optional<std::string>& deviceId,
                            const std::optional<std::string>& deviceName)
{
    // Each value is percent-encoded, so a name such as "Pixel 8" goes out as Pixel%208.
    std::string target = "/pairing_code?code=" + percentEncode(code);
    if (deviceId)
        target += "&device_id=" + percentEncode(*deviceId);
    if (deviceName)
        target += "&device_name=" + percentEncode(*deviceName);
    // Stored credentials are taken off so the pairing request carries no token headers, then put
    // back. A 200 answer replaces them with the new device id and token.
    const std::optional<Credentials> kept = std::exchange(m_credentials, std::nullopt);
    Answer answer = get(target);
    m_credentials = kept;
    if (answer.status == 200) {
        const auto json = answer.json();
        // at() throws if either field is missing from a 200 answer.
        m_credentials = Credentials{json.at("deviceId").get<std::string>(), json.at("token").get<std::string>()};
    }
    return answer;
}

std::optional<std::string> PhoneSimulator::ping(const std::string& host, unsigned short port,
                                                const nlohmann::json& datagram, std::chrono::milliseconds wait)
{
    using udp = net::ip::udp;
    net::io_context context;
    // Bound to an ephemeral IPv4 port so the pong comes back to this socket.
    udp::socket socket(context, udp::endpoint(udp::v4(), 0));
    // A JSON string is sent as its raw text, which lets callers send bytes that are not JSON;
    // anything else is serialised.
    const std::string text = datagram.is_string() ? datagram.get<std::string>() : datagram.dump();
    socket.send_to(net::buffer(text), udp::endpoint(net::ip::make_address(host), port));
    std::array<char, 65536> buffer;
    udp::endpoint from;
    std::optional<std::string> pong;
    // Only the first datagram is kept. run_for returns after the wait whether or not one arrived,
    // so an empty result means silence.
    socket.async_receive_from(net::buffer(buffer), from, [&](boost::system::error_code error, std::size_t size) {
        if (!error)
            pong = std::string(buffer.data(), size);
    });
    context.run_for(wait);
    return pong;
}

nlohmann::json PhoneSimulator::pingDatagram(const Credentials& credentials)
{
    return {{"type", "gavrello_ping"}, {"device_id", credentials.deviceId}, {"token", credentials.token}};
}

Answer PhoneSimulator::plainRequest(const std::string& host, unsigned short port, const std::string& target,
                                    const std::map<std::string, std::string>& headers)
{
    net::io_context context;
    tcp::socket socket(context);
    tcp::resolver resolver(context);
    net::connect(socket, resolver.resolve(host, std::to_string(port)));
    limitWaiting(socket);
    // Host defaults to host:port. The caller's headers are set afterwards and can replace it.
    auto request = makeRequest("GET", target, host + ":" + std::to_string(port), {}, {});
    for (const auto& [name, value] : headers)
        request.set(name, value);
    return roundTrip(socket, request);
}

std::string PhoneSimulator::raw(const std::string& host, unsigned short port, bool tls, const std::string& bytes,
                                std::chrono::milliseconds wait)
{
    net::io_context context;
    net::ssl::context tlsContext(net::ssl::context::tls_client);
    tlsContext.set_verify_mode(net::ssl::verify_none);
    net::ssl::stream<tcp::socket> stream(context, tlsContext);
    tcp::socket& socket = stream.next_layer();
    // Connects straight to a numeric address; the host is not resolved.
    socket.connect(tcp::endpoint(net::ip::make_address(host), port));
    std::string received;
    std::array<char, 4096> buffer;
    std::function<void()> readMore; // outlives every read it starts
    const auto readUntilClosed = [&](auto& readable) {
        // Each completed read appends what arrived and starts the next, until an error such as end
        // of stream ends the chain.
        readMore = [&] {
            readable.async_read_some(net::buffer(buffer), [&](boost::system::error_code error, std::size_t size) {
                received.append(buffer.data(), size);
                if (!error)
                    readMore();
            });
        };
        readMore();
    };
    if (tls) {
        stream.handshake(net::ssl::stream_base::client);
        // Write errors are ignored; whatever the server sends back is still collected.
        net::async_write(stream, net::buffer(bytes), [](boost::system::error_code, std::size_t) {});
        readUntilClosed(stream);
    } else {
        net::async_write(socket, net::buffer(bytes), [](boost::system::error_code, std::size_t) {});
        readUntilClosed(socket);
    }
    // Returns what arrived within the wait, even if the connection is still open.
    context.run_for(wait);
    return received;
}

std::string PhoneSimulator::base64(const std::string& bytes)
{
    // Four characters for every three bytes, rounded up: 5 bytes give 8 characters. The resize
    // keeps the length that EVP_EncodeBlock reports.
    std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    encoded.resize(std::size_t(length));
    return encoded;
}

std::string PhoneSimulator::identityHash(const std::string& bytes)
{
    // Up to 128 KiB the whole file is hashed; above that, its first and last 64 KiB. The decimal
    // size is appended, so files sharing head and tail but differing in length get different ids.
    std::string input = bytes.size() <= 2 * kIdentityBlock
        ? bytes
        : bytes.substr(0, kIdentityBlock) + bytes.substr(bytes.size() - kIdentityBlock);
    input += std::to_string(bytes.size());
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    // Only the first 10 digest bytes are kept, giving a 20-character hex id.
    return hex(digest, 10);
}

std::string PhoneFile::id() const
{
    return PhoneSimulator::identityHash(bytes);
}

nlohmann::json PhoneFile::description() const
{
    nlohmann::json file = {{"id", id()},           {"name", name},
                           {"size", bytes.size()}, {"mediaType", mediaType},
                           {"folder", folder},     {"isVideoRoot", isVideoRoot},
                           {"created_at", createdAt}};
    // lat and lng appear only when set, whereas mergeEntry writes null for them.
    if (lat)
        file["lat"] = *lat;
    if (lng)
        file["lng"] = *lng;
    return file;
}

nlohmann::json PhoneFile::mergeEntry() const
{
    // Unlike description(), this uses the key media_type, includes the path and leaves out
    // isVideoRoot.
    nlohmann::json entry = {{"id", id()},       {"name", name},        {"size", bytes.size()},
                            {"created_at", createdAt}, {"media_type", mediaType}, {"path", path},
                            {"folder", folder}};
    entry["lat"] = lat ? nlohmann::json(*lat) : nlohmann::json();
    entry["lng"] = lng ? nlohmann::json(*lng) : nlohmann::json();
    return entry;
}

std::string PhoneSimulator::percentEncode(const std::string& text)
{
    std::string encoded;
    for (const unsigned char c : text) {
        // Letters, digits and - _ . ~ pass through. Every other byte, including each byte of a
        // multibyte character, becomes % plus two upper-case hex digits.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += char(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    return encoded;
}

} // namespace gavrello::phonesim
