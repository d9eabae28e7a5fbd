#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace gavrello::phonesim {

// What a paired phone holds.
struct Credentials {
    std::string deviceId;
    std::string token;
};

struct Answer {
    int status = 0;
    std::string contentType;
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case

    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// The server's certificate is not the one the pairing QR code announced.
class FingerprintMismatch : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A phone on the wire: it speaks the PC's protocol over real sockets, as the phone app does,
// and pins the PC's certificate by its SHA-256 fingerprint. Blocking calls; a test runs them
// beside the event loop that serves them.
class PhoneSimulator {
public:
    // `fingerprint` empty: any certificate is accepted (and lastFingerprint() tells which).
    PhoneSimulator(std::string host, unsigned short apiPort, std::string fingerprint);

    void setCredentials(std::optional<Credentials> credentials) { m_credentials = std::move(credentials); }
    const std::optional<Credentials>& credentials() const { return m_credentials; }
    const std::string& lastFingerprint() const { return m_lastFingerprint; }

    // One HTTPS request on a fresh connection, with the credential headers when set.
    Answer request(const std::string& method, const std::string& target, const std::string& body = {},
                   const std::map<std::string, std::string>& headers = {});
    Answer get(const std::string& target) { return request("GET", target); }
    Answer post(const std::string& target, const nlohmann::json& body)
    {
        return request("POST", target, body.dump(), {{"Content-Type", "application/json"}});
    }

    // `/pairing_code`; on success the credentials are kept for the next requests.
    Answer pair(const std::string& code, const std::optional<std::string>& deviceId,
                const std::optional<std::string>& deviceName = std::nullopt);

    // The discovery ping: the pong's text, or none when nothing came back in time.
    static std::optional<std::string> ping(const std::string& host, unsigned short port, const nlohmann::json& datagram,
                                           std::chrono::milliseconds wait = std::chrono::milliseconds(1500));
    static nlohmann::json pingDatagram(const Credentials& credentials);

    // A plain HTTP request (the loopback server).
    static Answer plainRequest(const std::string& host, unsigned short port, const std::string& target,
                               const std::map<std::string, std::string>& headers = {});

    static std::string percentEncode(const std::string& text);

    // A misbehaving client: sends `bytes` as they are (after the TLS handshake when `tls`), then
    // returns whatever the server sends until it closes or `wait` passes.
    static std::string raw(const std::string& host, unsigned short port, bool tls, const std::string& bytes,
                           std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

private:
    std::string m_host;
    unsigned short m_apiPort;
    std::string m_fingerprint;
    std::string m_lastFingerprint;
    std::optional<Credentials> m_credentials;
};

} // namespace gavrello::phonesim
