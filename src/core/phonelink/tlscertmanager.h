#pragma once

#include "phonelink/tlsidentity.h"

namespace gavrello {

// Creates the PC's TLS identity once and keeps it in the data folder. Blocking (file access,
// and on a first start a 2048-bit key generation): callers run it off the event loop.
class TlsCertManager {
public:
    static constexpr auto kCertificateFile = "gavrello_cert.pem";
    static constexpr auto kKeyFile = "gavrello_key.pem";

    // Both files present: used as they are, nothing validated. Either missing: a new identity
    // replaces both. Read and write errors go to the caller.
    static TlsIdentity loadOrCreate(const QString& folder);

    // SHA-256 over the DER inside the PEM armour, as 64 lower-case hex digits.
    static QString fingerprintOf(const QString& certificatePem);

    // A new RSA-2048 key and its self-signed certificate (CN "Gavrello PC", O "Gavrello").
    static TlsIdentity create();
};

} // namespace gavrello
