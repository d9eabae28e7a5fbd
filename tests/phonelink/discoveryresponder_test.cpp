/*
 * Tests DiscoveryResponder, which answers a discovery datagram with a pong carrying the PC's name.
 * It answers only a JSON ping whose device_id and token match a pairing in the
 * TrustedDevicesStore; anything else stays unanswered.
 */
#include "phonelink/discoveryresponder.h"
#include "phonelink/trusteddevicesstore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

TEST(DiscoveryResponder, OnlyAPairedPhonesPingGetsAPong)
{
    QTemporaryDir dir;
    TrustedDevicesStore devices = TrustedDevicesStore::load(dir.path());
    const QString token = devices.pair("phone-1", "Pixel");
    const DiscoveryResponder responder(devices, "studio-pc");

    const QByteArray ping = R"({"type":"gavrello_ping","device_id":"phone-1","token":")" + token.toUtf8() + R"("})";
    EXPECT_EQ(responder.answer(ping), QByteArray(R"({"type":"gavrello_pong","deviceName":"studio-pc"})"));

    // A wrong or missing token, a pong instead of a ping, a token that is not a string, a JSON
    // array, invalid UTF-8 and empty input must all go unanswered.
    const QByteArray silent[] = {
        R"({"type":"gavrello_ping","device_id":"phone-1","token":"wrong"})",
        R"({"type":"gavrello_ping","device_id":"phone-1"})",
        R"({"type":"gavrello_pong","deviceName":"x"})",
        R"({"type":"gavrello_ping","device_id":"phone-1","token":5})",
        R"(["gavrello_ping"])",
        "not json at all",
        QByteArray("\xff\xfe\x00", 3),
        "",
    };
    for (const QByteArray& datagram : silent)
        EXPECT_EQ(responder.answer(datagram), std::nullopt) << datagram.toStdString();
}

} // namespace
