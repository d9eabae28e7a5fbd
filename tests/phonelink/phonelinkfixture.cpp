#include "phonelinkfixture.h"

#include <QFile>
#include <QTcpServer>
#include <QUdpSocket>

namespace gavrello::test {

namespace {
// A port nobody listens on right now; the link binds it a moment later.
quint16 freeTcpPort()
{
    QTcpServer server;
    server.listen(QHostAddress::Any, 0);
    return server.serverPort();
}

quint16 freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::Any, 0);
    return socket.localPort();
}
} // namespace

void useFreePorts()
{
    qputenv("GAVRELLO_API_PORT", QByteArray::number(freeTcpPort()));
    qputenv("GAVRELLO_LOCAL_PORT", QByteArray::number(freeTcpPort()));
    qputenv("GAVRELLO_DISCOVERY_PORT", QByteArray::number(freeUdpPort()));
}

PhoneLinkTest::PhoneLinkTest()
{
    useFreePorts();
    // The tests of one process share a home: each starts from an empty catalogue (it opens
    // on its first statement) and without a pairing signal left by another.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(state.db().filePath() + suffix);
    QFile::remove(platform.folders.temp() + "/gavrello_paired.flag");
}

void PhoneLinkTest::SetUp()
{
    link = std::make_unique<PhoneLink>(state, limits());
    await(link->start());
    phone.emplace("127.0.0.1", link->apiPort(), link->identity().fingerprint.toStdString());
}

phonesim::Credentials PhoneLinkTest::pairPhone(const std::string& deviceId)
{
    const std::string code = link->pairingCode().generate().toStdString();
    const phonesim::Answer answer = besideLoop([&] { return phone->pair(code, deviceId, std::string("Pixel")); });
    EXPECT_EQ(answer.status, 200) << answer.body;
    return *phone->credentials();
}

} // namespace gavrello::test
