#include "phonelink/tlscertmanager.h"
#include "phonelink/transport/tlscontext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

using namespace gavrello;

namespace {

struct Certificate {
    explicit Certificate(const QString& pem)
    {
        const QByteArray bytes = pem.toUtf8();
        BIO* bio = BIO_new_mem_buf(bytes.constData(), int(bytes.size()));
        x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    ~Certificate() { X509_free(x509); }
    X509* x509 = nullptr;
};

std::string nameEntry(X509_NAME* name, int nid, int* type)
{
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    *type = ASN1_STRING_type(value);
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), size_t(ASN1_STRING_length(value)));
}

class TlsCertManagerTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.path() + "/Documents/gavrello"; }
    QString certificatePath() const { return folder() + "/gavrello_cert.pem"; }
    QString keyPath() const { return folder() + "/gavrello_key.pem"; }
};

TEST_F(TlsCertManagerTest, ANewIdentityHasExactlyTheAgreedShape)
{
    const TlsIdentity identity = TlsCertManager::loadOrCreate(folder());
    const Certificate certificate(identity.certificatePem);
    ASSERT_NE(certificate.x509, nullptr);

    EXPECT_EQ(X509_get_version(certificate.x509), 2); // version 3
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate.x509)), 1);
    EXPECT_EQ(X509_get_signature_nid(certificate.x509), NID_sha256WithRSAEncryption);
    EXPECT_EQ(X509_get_ext_count(certificate.x509), 0);

    // Subject and issuer: CN then O, PrintableString both.
    for (X509_NAME* name : {X509_get_subject_name(certificate.x509), X509_get_issuer_name(certificate.x509)}) {
        ASSERT_EQ(X509_NAME_entry_count(name), 2);
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, 0))), NID_commonName);
        int type = 0;
        EXPECT_EQ(nameEntry(name, NID_commonName, &type), "Gavrello PC");
        EXPECT_EQ(type, V_ASN1_PRINTABLESTRING);
        EXPECT_EQ(nameEntry(name, NID_organizationName, &type), "Gavrello");
        EXPECT_EQ(type, V_ASN1_PRINTABLESTRING);
    }

    // Ten years, as UTCTime.
    const ASN1_TIME* notBefore = X509_get0_notBefore(certificate.x509);
    const ASN1_TIME* notAfter = X509_get0_notAfter(certificate.x509);
    EXPECT_EQ(ASN1_STRING_type(notBefore), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_STRING_type(notAfter), V_ASN1_UTCTIME);
    int days = 0, seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, notBefore, notAfter), 1);
    EXPECT_EQ(days, 3650);
    EXPECT_EQ(seconds, 0);

    // RSA 2048, exponent 65537, the key PEM in PKCS#1 form and matching the certificate.
    EVP_PKEY* publicKey = X509_get0_pubkey(certificate.x509);
    EXPECT_EQ(EVP_PKEY_get_bits(publicKey), 2048);
    BIGNUM* exponent = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(publicKey, "e", &exponent), 1);
    EXPECT_EQ(BN_get_word(exponent), 65537u);
    BN_free(exponent);
    EXPECT_TRUE(identity.privateKeyPem.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    EXPECT_NO_THROW(transport::makeServerTlsContext(identity.certificatePem, identity.privateKeyPem));

    // The fingerprint is the SHA-256 of the DER.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.x509, &der);
    const QByteArray expected = QCryptographicHash::hash(QByteArray(reinterpret_cast<char*>(der), length),
                                                         QCryptographicHash::Sha256).toHex();
    OPENSSL_free(der);
    EXPECT_EQ(identity.fingerprint, QString::fromLatin1(expected));
    EXPECT_EQ(identity.fingerprint.size(), 64);
}

TEST_F(TlsCertManagerTest, TheFilesAreWrittenAndTheKeyIsReadableByItsOwnerOnly)
{
    const TlsIdentity identity = TlsCertManager::loadOrCreate(folder());
    QFile certificate(certificatePath());
    QFile key(keyPath());
    ASSERT_TRUE(certificate.open(QIODevice::ReadOnly));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(certificate.readAll()), identity.certificatePem);
    EXPECT_EQ(QString::fromUtf8(key.readAll()), identity.privateKeyPem);
    EXPECT_EQ(key.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                    | QFileDevice::WriteUser),
              QFileDevice::Permissions());
}

TEST_F(TlsCertManagerTest, AnExistingIdentityIsReusedAndAMissingFileReplacesBoth)
{
    const TlsIdentity first = TlsCertManager::loadOrCreate(folder());
    EXPECT_EQ(TlsCertManager::loadOrCreate(folder()).fingerprint, first.fingerprint);

    QFile::remove(keyPath());
    const TlsIdentity second = TlsCertManager::loadOrCreate(folder());
    EXPECT_NE(second.fingerprint, first.fingerprint);
    EXPECT_NE(second.privateKeyPem, first.privateKeyPem);
    EXPECT_EQ(TlsCertManager::loadOrCreate(folder()).fingerprint, second.fingerprint);

    QFile::remove(certificatePath());
    EXPECT_NE(TlsCertManager::loadOrCreate(folder()).fingerprint, second.fingerprint);
}

TEST_F(TlsCertManagerTest, DamagedFilesAreReturnedAsTheyAreAndFailWhenTheContextIsBuilt)
{
    QDir().mkpath(folder());
    for (const QString& path : {certificatePath(), keyPath()}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a pem");
    }
    const TlsIdentity identity = TlsCertManager::loadOrCreate(folder());
    EXPECT_EQ(identity.certificatePem, "not a pem");
    EXPECT_EQ(identity.fingerprint.size(), 64);
    EXPECT_THROW(transport::makeServerTlsContext(identity.certificatePem, identity.privateKeyPem), std::exception);
}

} // namespace
