#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

// What came back on the upload channel: nothing (the PC closed without answering) or a JSON text.
struct UploadAnswer {
    bool answered = false;
    std::string body;

    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// How the phone ends its sending side after an upload request: a TLS close_notify, a bare TCP
// FIN (the TLS layer never says goodbye), or not at all (a phone that hangs).
enum class Ending { CloseNotify, TcpFin, KeepOpen };

// A file on the phone.
struct PhoneFile {
    std::string name;
    std::string bytes;
    std::string mediaType = "photo";
    std::string folder = "Camera";
    bool isVideoRoot = false;
    long long createdAt = 0;
    std::optional<double> lat;
    std::optional<double> lng;
    std::string path; // on the phone, for /merge

    // The identity hash the phone computes.
    std::string id() const;
    // The "file" object of an upload.
    nlohmann::json description() const;
    // The file object of a /merge request.
    nlohmann::json mergeEntry() const;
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
    PhoneSimulator(std::string host, unsigned short apiPort, std::string fingerprint,
                   unsigned short uploadPort = 54322);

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

    // `/merge`.
    Answer merge(const nlohmann::json& body) { return post("/merge", body); }

    // One request on the upload channel, on a fresh TLS connection; the credentials are added
    // unless the request has its own. `wait` bounds the wait for the answer.
    UploadAnswer upload(nlohmann::json request, Ending ending = Ending::CloseNotify,
                        std::chrono::milliseconds wait = std::chrono::seconds(20));
    // The same with the request's bytes as they are.
    UploadAnswer uploadBytes(const std::string& bytes, Ending ending = Ending::CloseNotify,
                             std::chrono::milliseconds wait = std::chrono::seconds(20));
    UploadAnswer sendFile(const PhoneFile& file, Ending ending = Ending::CloseNotify);
    // `send_file_chunk` requests of `chunkSize` bytes, each on its own connection, in `order`
    // (chunk numbers; all of them in turn when empty). The answers, in the order sent.
    std::vector<UploadAnswer> sendChunks(const PhoneFile& file, std::size_t chunkSize, std::vector<int> order = {},
                                         Ending ending = Ending::CloseNotify);
    // The request of one chunk, as sendChunks() sends it.
    nlohmann::json chunkRequest(const PhoneFile& file, std::size_t chunkSize, int index) const;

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
    static std::string base64(const std::string& bytes);
    // The identity hash of a content: SHA-256 over the whole of it up to 128 KiB, else over its
    // first and last 64 KiB, then its decimal size; the first 20 hex digits.
    static std::string identityHash(const std::string& bytes);

    // A misbehaving client: sends `bytes` as they are (after the TLS handshake when `tls`), then
    // returns whatever the server sends until it closes or `wait` passes.
    static std::string raw(const std::string& host, unsigned short port, bool tls, const std::string& bytes,
                           std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

private:
    std::string m_host;
    unsigned short m_apiPort;
    unsigned short m_uploadPort;
    std::string m_fingerprint;
    std::string m_lastFingerprint;
    std::optional<Credentials> m_credentials;
};

} // namespace gavrello::phonesim
