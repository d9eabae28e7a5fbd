/*
 * Builds a server TLS context from PEM strings, turning off SSL 2 and 3 and TLS 1.0 and 1.1, and
 * throws Error when either PEM cannot be loaded.
 */
#include "phonelink/transport/tlscontext.h"

#include "util/error.h"

#include <boost/asio/ssl/context.hpp>

namespace gavrello::transport {

std::shared_ptr<boost::asio::ssl::context> makeServerTlsContext(const QString& certificatePem,
                                                                const QString& privateKeyPem)
{
    namespace ssl = boost::asio::ssl;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3
                         | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    // Clients are neither asked for nor checked against a certificate.
    context->set_verify_mode(ssl::verify_none);
    const std::string certificate = certificatePem.toStdString();
    const std::string key = privateKeyPem.toStdString();
    boost::system::error_code error;
    // The chain PEM holds the leaf certificate first, then any intermediates.
    context->use_certificate_chain(boost::asio::buffer(certificate), error);
    // The key is loaded only if the chain loaded, so error reports the first failure.
    if (!error)
        context->use_private_key(boost::asio::buffer(key), ssl::context::pem, error);
    if (error)
        throw Error(QStringLiteral("Contesto TLS non valido: %1").arg(QString::fromStdString(error.message())));
    return context;
}

} // namespace gavrello::transport
