#pragma once

#include <QString>

#include <memory>

namespace boost::asio::ssl {
class context;
}

namespace gavrello::transport {

// A TLS server context from PEM texts: no trusted roots, no client certificates, TLS 1.2 and
// newer. Throws when the PEM cannot be loaded.
std::shared_ptr<boost::asio::ssl::context> makeServerTlsContext(const QString& certificatePem,
                                                                const QString& privateKeyPem);

} // namespace gavrello::transport
