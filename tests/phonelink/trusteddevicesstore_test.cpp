/*
 * Checks TrustedDevicesStore against a file named trusted_devices.json in a fresh temporary folder
 * for each test. Helpers write raw text into that file, read it back, or reload the store from the
 * folder and list its device ids in order. The tests cover tolerant loading of damaged or partial
 * files and the exact compact text written on pairing. They also cover replacing a device's token
 * by pairing it again, and a failed write reaching the caller as an exception.
 */
#include "phonelink/trusteddevicesstore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

class TrustedDevicesStoreTest : public testing::Test {
protected:
    // Removed with its contents when the fixture ends, so no test sees another test's file.
    QTemporaryDir dir;
    QString path() const { return dir.path() + "/trusted_devices.json"; }
    void writeFile(const QByteArray& text)
    {
        QFile file(path());
        // On failure ASSERT_TRUE returns only from this helper, and the calling test carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray readFile() const
    {
        QFile file(path());
        // A missing or unreadable file reads as empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList loadedIds()
    {
        QStringList ids;
        // Each call loads anew from disk, so it sees exactly what the last writeFile or pair left
        // there.
        const TrustedDevicesStore store = TrustedDevicesStore::load(dir.path());
        for (const TrustedDevice& device : store.devices())
            ids << device.deviceId;
        return ids;
    }
};

TEST_F(TrustedDevicesStoreTest, LoadingIsTolerantAndKeepsWhatCameBeforeDamage)
{
    const QByteArray good = R"({"deviceId":"a","deviceName":"A","tokenHash":"h","pairedAt":5})";
    struct Case {
        const char* why;
        QByteArray file;
        QStringList ids;
    };
    // Each case overwrites the same file, and ids lists the expected device ids in load order. In
    // the duplicate case, "a" takes place 0 and "b" place 1, and the second "a" replaces the first
    // record in place, giving {"a", "b"}. In the two stopping cases, records read before the bad
    // element stay, and everything after it is dropped, including a valid "c".
    const Case cases[] = {
        {"devices null", R"({"devices":null})", {}},
        {"no devices key", R"({})", {}},
        {"devices not a list", R"({"devices":{"x":1}})", {}},
        {"not JSON", "{devices", {}},
        {"later duplicate replaces, in place", "{\"devices\":[" + good + R"(,{"deviceId":"b","tokenHash":"h"},{"deviceId":"a","tokenHash":"h2"}]})",
         {"a", "b"}},
        {"element without tokenHash stops the loading", "{\"devices\":[" + good + R"(,{"deviceId":"b"},{"deviceId":"c","tokenHash":"h"}]})",
         {"a"}},
        {"deviceId not text stops the loading", "{\"devices\":[" + good + R"(,{"deviceId":3,"tokenHash":"h"}]})", {"a"}},
    };
    for (const Case& c : cases) {
        writeFile(c.file);
        EXPECT_EQ(loadedIds(), c.ids) << c.why;
    }
    // A folder that does not exist loads as an empty store rather than failing.
    EXPECT_TRUE(TrustedDevicesStore::load(dir.path() + "/missing").devices().empty());
}

TEST_F(TrustedDevicesStoreTest, MissingNameAndDateReadAsDefaults)
{
    writeFile(R"({"devices":[{"deviceId":"a","deviceName":null,"tokenHash":"h"}]})");
    const TrustedDevicesStore store = TrustedDevicesStore::load(dir.path());
    ASSERT_EQ(store.devices().size(), 1u);
    // The null deviceName reads as an empty name, and the absent pairedAt reads as 0.
    EXPECT_EQ(store.devices()[0], (TrustedDevice{"a", "", "h", 0}));
}

TEST_F(TrustedDevicesStoreTest, PairingStoresOnlyTheHashInTheAgreedFormat)
{
    TrustedDevicesStore store = TrustedDevicesStore::load(dir.path());
    const QString token = store.pair("phone-1", "Pixel");
    EXPECT_EQ(token.size(), 64);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch());

    const QByteArray file = readFile();
    EXPECT_FALSE(file.contains(token.toUtf8()));
    const TrustedDevice& device = store.devices().front();
    // The whole file is compared byte for byte, so key order and the compact form without spaces
    // are part of the format. pairedAt is copied from the stored record because the test cannot
    // know the pairing time.
    const QByteArray expected = R"({"devices":[{"deviceId":"phone-1","deviceName":"Pixel","tokenHash":")"
        + TrustedDevicesStore::hash(token).toUtf8() + R"(","pairedAt":)" + QByteArray::number(device.pairedAt) + "}]}";
    EXPECT_EQ(file, expected);
    // The hash is SHA-256 over the token's UTF-8 bytes, written as lowercase hex.
    EXPECT_EQ(TrustedDevicesStore::hash(token), QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

TEST_F(TrustedDevicesStoreTest, OnlyTheLatestTokenOfADeviceIsValid)
{
    TrustedDevicesStore store = TrustedDevicesStore::load(dir.path());
    const QString first = store.pair("a", "A");
    store.pair("b", "B");
    // Pairing "a" again issues a new token that replaces the first one.
    const QString second = store.pair("a", "A2");

    EXPECT_FALSE(store.isValid(QString("a"), first));
    EXPECT_TRUE(store.isValid(QString("a"), second));
    EXPECT_FALSE(store.isValid(QString("a"), TrustedDevicesStore::hash(second))); // the hash is no token
    EXPECT_FALSE(store.isValid(QString("b"), second));
    EXPECT_FALSE(store.isValid(QString("c"), second));
    // A missing device id or a missing token never validates, even when the other half is right.
    EXPECT_FALSE(store.isValid(std::nullopt, second));
    EXPECT_FALSE(store.isValid(QString("a"), std::nullopt));

    // One record per id, in its first place, and it survives a reload.
    const TrustedDevicesStore reloaded = TrustedDevicesStore::load(dir.path());
    // The reloaded file carries the new name and the new hash, so validation works from disk
    // alone.
    ASSERT_EQ(reloaded.devices().size(), 2u);
    EXPECT_EQ(reloaded.devices()[0].deviceName, "A2");
    EXPECT_TRUE(reloaded.isValid(QString("a"), second));
}

TEST_F(TrustedDevicesStoreTest, AWriteFailureReachesTheCaller)
{
    QDir().mkpath(path()); // a folder where the file should be
    TrustedDevicesStore store = TrustedDevicesStore::load(dir.path());
    // The store cannot write its file, so pair is expected to throw rather than return a token
    // that was never saved.
    EXPECT_THROW(store.pair("a", "A"), std::exception);
}

} // namespace
