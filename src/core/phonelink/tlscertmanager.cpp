/*
 * Loads the PC's TLS certificate and private key from two PEM files in a folder. When either file
 * is missing, it generates a new RSA key with a self-signed certificate through OpenSSL and writes
 * both files, with the key readable by the owner only. The fingerprint is computed from the
 * certificate PEM on both paths and is never stored. OpenSSL objects live in unique_ptrs with
 * their matching free functions. Each OpenSSL step passes through check(), which turns a failure
 * into an Error naming the step.
 */
#include "phonelink/tlscertmanager.h"

#include "util/error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace gavrello {

namespace {

constexpr int kKeyBits = 2048;
constexpr long kValidityDays = 3650;
// Validity in seconds for X509_gmtime_adj: 3650 × 86400 = 315,360,000, about ten years.
constexpr long kSecondsPerDay = 24 * 60 * 60;

// The free function is a template argument, so the deleter carries no state and calls the matching
// OpenSSL free function.
template <typename T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;
using KeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using CertificatePtr = OpenSslPtr<X509, X509_free>;
using BioPtr = OpenSslPtr<BIO, BIO_free_all>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw Error(QStringLiteral("Identità TLS: %1 non riuscito").arg(QLatin1String(what)));
}

QString bioText(BIO* bio)
{
    char* data = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer without a terminator. The length is
    // therefore passed explicitly, and the text is copied before the BIO is freed.
    const long length = BIO_get_mem_data(bio, &data);
    return QString::fromUtf8(data, int(length));
}

// The subject, and as a self-signed certificate also the issuer. PrintableString, not UTF8String,
// because both texts are plain ASCII.
void setNames(X509* certificate)
{
    X509_NAME* name = X509_get_subject_name(certificate);
    // A length of -1 makes OpenSSL take the value's length from its terminating zero; loc -1
    // appends the entry, and set 0 starts a new RDN.
    const auto add = [name](const char* field, const char* value) {
        check(X509_NAME_add_entry_by_txt(name, field, V_ASN1_PRINTABLESTRING,
                                         reinterpret_cast<const unsigned char*>(value), -1, -1, 0) == 1,
              "nome del certificato");
    };
    add("CN", "Gavrello PC");
    add("O", "Gavrello");
    check(X509_set_issuer_name(certificate, name) == 1, "emittente");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Impossibile leggere %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

void writeFile(const QString& path, const QString& text, QFileDevice::Permissions permissions)
{
    QFile file(path);
    // Permissions go on before the content does, so the key is never readable by others.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.setPermissions(permissions)
        || file.write(text.toUtf8()) < 0 || !file.flush())
        throw Error(QStringLiteral("Impossibile scrivere %1: %2").arg(path, file.errorString()));
}

} // namespace

TlsIdentity TlsCertManager::loadOrCreate(const QString& folder)
{
    const QString certificatePath = folder + QLatin1Char('/') + QLatin1String(kCertificateFile);
    const QString keyPath = folder + QLatin1Char('/') + QLatin1String(kKeyFile);
    // If only one file exists, a new identity is created and both files are overwritten, since
    // writeFile truncates.
    if (QFile::exists(certificatePath) && QFile::exists(keyPath)) {
        const QString certificate = QString::fromUtf8(readFile(certificatePath));
        return {certificate, QString::fromUtf8(readFile(keyPath)), fingerprintOf(certificate)};
    }

    TlsIdentity identity = create();
    // The folder is created only after generation. If creating it throws, the new identity is lost
    // and the next start generates again.
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Impossibile creare la cartella %1").arg(folder));
    // The certificate gets mode 0644; the key below gets 0600.
    writeFile(certificatePath, identity.certificatePem,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    writeFile(keyPath, identity.privateKeyPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return identity;
}

QString TlsCertManager::fingerprintOf(const QString& certificatePem)
{
    // Strips the BEGIN/END lines and all whitespace, leaving the Base64 body; decoding it gives
    // the DER that is hashed.
    static const QRegularExpression armour(QStringLiteral("-----[^-]*-----|\\s"));
    const QByteArray der = QByteArray::fromBase64(QString(certificatePem).remove(armour).toLatin1());
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
}

TlsIdentity TlsCertManager::create()
{
    // OpenSSL draws the primes from its CSPRNG and tests them beyond the usual certainty.
    const KeyPtr key(EVP_RSA_gen(kKeyBits)); // public exponent 65537
    check(key != nullptr, "generazione della chiave RSA");

    const CertificatePtr certificate(X509_new());
    check(certificate != nullptr, "creazione del certificato");
    check(X509_set_version(certificate.get(), 2) == 1, "versione"); // 2 means version 3
    check(ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) == 1, "numero di serie");
    // UTCTime: both dates fall before 2050.
    check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) != nullptr, "inizio validità");
    check(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidityDays * kSecondsPerDay) != nullptr,
          "fine validità");
    setNames(certificate.get());
    check(X509_set_pubkey(certificate.get(), key.get()) == 1, "chiave pubblica");
    // X509_sign returns the signature length on success, hence the test for > 0 rather than == 1.
    check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "firma");

    const BioPtr certificateBio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(certificateBio.get(), certificate.get()) == 1, "PEM del certificato");
    const BioPtr keyBio(BIO_new(BIO_s_mem()));
    // The "traditional" form of an RSA key is PKCS#1 ("BEGIN RSA PRIVATE KEY").
    check(PEM_write_bio_PrivateKey_traditional(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM della chiave");

    TlsIdentity identity;
    identity.certificatePem = bioText(certificateBio.get());
    identity.privateKeyPem = bioText(keyBio.get());
    identity.fingerprint = fingerprintOf(identity.certificatePem);
    return identity;
}

} // namespace gavrello
