#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace gavrello::transport {

// What one connection may cost the PC before it is dropped. A hostile client must not exhaust
// memory or descriptors: headers and bodies are capped before they are read, each phase has a
// deadline, and a server holds a bounded number of connections.
struct Limits {
    std::uint32_t maxHeaderBytes = 16 * 1024;
    // Generous: a whole phone catalogue arrives in one merge request.
    std::uint64_t maxBodyBytes = std::uint64_t(256) << 20;
    std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(10);
    // From the connection (or the previous answer) to the end of the next request's header.
    std::chrono::milliseconds headerTimeout = std::chrono::seconds(30);
    // Longest silence while a body is read or an answer written.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    std::size_t maxConnections = 128;
    // The upload channel: one request per connection, its length known only at its end. Large
    // files come in chunks; a single request above this is refused before it is all read.
    std::uint64_t maxUploadBytes = std::uint64_t(128) << 20;
    // What the upload connections may hold at once, whoever sends it: the token is inside the
    // request, so a stranger's bytes are buffered before they can be refused.
    std::uint64_t maxUploadBytesInFlight = std::uint64_t(512) << 20;
};

} // namespace gavrello::transport
