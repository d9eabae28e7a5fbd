#include "phonelinkfixture.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>

using namespace gavrello;
using namespace std::chrono_literals;
using test::await;
using test::besideLoop;
using phonesim::PhoneSimulator;

namespace {

// Resident memory of this process, in KiB.
long residentKiB()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return 0;
}

// Short limits, so that every one of them is reached within a test.
class HostileInputTest : public test::PhoneLinkTest {
protected:
    transport::Limits limits() const override
    {
        transport::Limits limits;
        limits.maxHeaderBytes = 4 * 1024;
        limits.maxBodyBytes = 64 * 1024;
        limits.handshakeTimeout = 500ms;
        limits.headerTimeout = 800ms;
        limits.idleTimeout = 800ms;
        limits.maxConnections = 8;
        return limits;
    }

    std::string raw(bool tls, const std::string& bytes, std::chrono::milliseconds wait = 3000ms)
    {
        const quint16 port = tls ? link->apiPort() : link->localPort();
        return besideLoop([&] { return PhoneSimulator::raw("127.0.0.1", port, tls, bytes, wait); });
    }

    std::string authenticatedHead(const std::string& target, const std::string& extra)
    {
        const auto& credentials = *phone->credentials();
        return "POST " + target + " HTTP/1.1\r\nHost: pc\r\nx-gavrello-device-id: " + credentials.deviceId
            + "\r\nx-gavrello-token: " + credentials.token + "\r\n" + extra + "\r\n";
    }

    // The server closes its side a moment after the client has seen the answer: it gets a while.
    std::size_t connectionsLeftAfter(std::chrono::milliseconds wait)
    {
        const QDeadlineTimer deadline(wait);
        while (link->openConnections() > 0 && !deadline.hasExpired())
            await(QCoro::sleepFor(50ms));
        return link->openConnections();
    }

    // The server still serves a well-behaved phone.
    void expectStillServing()
    {
        EXPECT_EQ(get("/stats").status, 200);
    }

    static bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
};

TEST_F(HostileInputTest, BodiesAreCheckedBeforeTheyAreRead)
{
    pairPhone();
    // A body above the cap is refused on its announced length, before any of it arrives.
    EXPECT_TRUE(startsWith(raw(true, authenticatedHead("/needed", "Content-Length: 10000000\r\n")), "HTTP/1.1 413"));
    // Without credentials the body is never waited for.
    EXPECT_TRUE(startsWith(raw(true, "POST /needed HTTP/1.1\r\nHost: pc\r\nContent-Length: 60000\r\n\r\n"),
                           "HTTP/1.1 403"));
    // The one route open to strangers takes no body worth the name.
    EXPECT_TRUE(startsWith(raw(true, "POST /pairing_code?code=1 HTTP/1.1\r\nHost: pc\r\nContent-Length: 60000\r\n\r\n"),
                           "HTTP/1.1 413"));
    // A chunked body that grows past the cap.
    const std::string chunk = std::string(40 * 1024, 'x');
    char size[16];
    std::snprintf(size, sizeof size, "%zx", chunk.size());
    const std::string chunked = authenticatedHead("/needed", "Transfer-Encoding: chunked\r\n") + size + "\r\n" + chunk
        + "\r\n" + size + "\r\n" + chunk + "\r\n0\r\n\r\n";
    EXPECT_TRUE(startsWith(raw(true, chunked), "HTTP/1.1 413"));
    // A body within the cap is read and handled.
    const std::string body = R"({"files":[]})";
    EXPECT_NE(raw(true, authenticatedHead("/needed", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body)
                  .find(R"({"needed":[]})"),
              std::string::npos);
    expectStillServing();
}

TEST_F(HostileInputTest, EndlessHeadersAndGarbageAreCutOff)
{
    pairPhone();
    std::string endless = "GET /stats HTTP/1.1\r\nHost: pc\r\n";
    while (endless.size() < 8 * 1024)
        endless += "X-Padding: " + std::string(100, 'a') + "\r\n";
    EXPECT_TRUE(startsWith(raw(true, endless), "HTTP/1.1 431"));
    EXPECT_TRUE(startsWith(raw(false, endless), "HTTP/1.1 431"));

    EXPECT_TRUE(startsWith(raw(false, std::string("\x01\x02\xff garbage\r\n\r\n", 15)), "HTTP/1.1 400"));
    EXPECT_TRUE(startsWith(raw(true, "BREW /stats COFFEE/9\r\n\r\n"), "HTTP/1.1 400"));
    // Not TLS at all on the TLS port: the handshake fails and the connection just ends.
    EXPECT_EQ(besideLoop([&] {
                  return PhoneSimulator::raw("127.0.0.1", link->apiPort(), false, "GET /stats HTTP/1.1\r\n\r\n");
              }).find("HTTP/1.1 200"),
              std::string::npos);
    expectStillServing();
}

TEST_F(HostileInputTest, SilentConnectionsAreDroppedAndCannotPileUp)
{
    pairPhone();
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 12; ++i) {
        for (const quint16 port : {link->apiPort(), link->localPort()}) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            ASSERT_TRUE(socket->waitForConnected(2000));
            silent.push_back(std::move(socket));
        }
    }
    await(QCoro::sleepFor(100ms));
    EXPECT_LE(link->openConnections(), 2 * limits().maxConnections);

    // Every silent connection is closed by the server once its deadline passes.
    EXPECT_EQ(connectionsLeftAfter(5s), 0u);
    for (const auto& socket : silent) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForDisconnected(1000);
        EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState);
    }
    expectStillServing();
}

TEST_F(HostileInputTest, MemoryStaysFlatUnderAbuse)
{
    pairPhone();
    const std::string oversized = authenticatedHead("/needed", "Content-Length: 60000000\r\n");
    const std::string anonymous = "POST /needed HTTP/1.1\r\nHost: pc\r\nContent-Length: 60000\r\n\r\n" + std::string(30000, 'x');
    for (int round = 0; round < 5; ++round) // warm-up: allocator pools, TLS sessions
        raw(true, oversized);
    const long before = residentKiB();
    for (int round = 0; round < 60; ++round) {
        raw(true, oversized, 1000ms);
        raw(true, anonymous, 1000ms);
        raw(false, std::string(3000, '\x7f') + "\r\n\r\n", 1000ms);
    }
    [[maybe_unused]] const long grown = residentKiB() - before;
#ifndef __SANITIZE_ADDRESS__ // the sanitizer's quarantine keeps freed memory resident on purpose
    EXPECT_LT(grown, 16 * 1024) << "resident memory grew by " << grown << " KiB";
#endif
    EXPECT_EQ(connectionsLeftAfter(2s), 0u);
    expectStillServing();
}

} // namespace
