#pragma once

#include <QString>

namespace gavrello {

// The PC's TLS identity: a self-signed certificate, its RSA key and the fingerprint that the
// pairing QR code gives the phone to recognise this PC by.
struct TlsIdentity {
    QString certificatePem;
    QString privateKeyPem; // PKCS#1
    QString fingerprint;   // SHA-256 of the certificate's DER, 64 lower-case hex digits
};

} // namespace gavrello
