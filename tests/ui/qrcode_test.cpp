// The pairing QR code, read back by a real QR reader.

#include "qrimageprovider.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

QString readWithZbar(const QString& imagePath)
{
    QProcess zbar;
    // --raw and -q leave only the decoded text on standard output, which is then compared whole.
    zbar.start("zbarimg", {"--raw", "-q", imagePath});
    // On a timeout it returns a marker instead of an empty string, so the failed comparison names
    // the cause.
    if (!zbar.waitForFinished(20'000))
        return "<zbarimg did not finish>";
    // zbarimg ends what it read with a line feed.
    return QString::fromUtf8(zbar.readAllStandardOutput()).chopped(1);
}

TEST(QrCodeTest, APhoneReadsBackThePairingPayload)
{
    QTemporaryDir dir;
    // There are two pairing payloads with 64-character fingerprints, and a non-ASCII text that
    // checks the UTF-8 round trip.
    const QStringList payloads = {
        R"({"ip":"192.168.1.10","port":54323,"code":"042917","fp":")" + QString(64, 'a') + R"("})",
        R"({"ip":"127.0.0.1","port":54323,"code":"000000","fp":"0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0"})",
        "Città d'arte — ☀",
    };
    for (const QString& payload : payloads) {
        const QImage image = renderQrCode(payload, 4);
        ASSERT_FALSE(image.isNull());
        // Each payload overwrites the same file in turn.
        const QString path = dir.filePath("qr.png");
        ASSERT_TRUE(image.save(path));
        EXPECT_EQ(readWithZbar(path), payload);
    }
}

TEST(QrCodeTest, TheProviderScalesToWholeModules)
{
    QrImageProvider provider;
    QSize size;
    // The image id is the percent-encoded payload, and 400 by 400 is the upper bound the provider
    // may fill.
    const QImage image = provider.requestImage(QUrl::toPercentEncoding("{\"ip\":\"10.0.0.5\"}"), &size, QSize(400, 400));
    EXPECT_EQ(size, image.size());
    EXPECT_LE(image.width(), 400);
    EXPECT_GT(image.width(), 200);
    const QImage oneToOne = renderQrCode("{\"ip\":\"10.0.0.5\"}", 1);
    // At scale 1 the code gives the base width, so a multiple of it means that every module spans
    // a whole number of pixels.
    EXPECT_EQ(image.width() % oneToOne.width(), 0);
}

} // namespace
