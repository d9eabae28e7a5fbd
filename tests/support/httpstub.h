/*
 * Serves fake HTTP replies to tests on a loopback port that the system picks. The constructor
 * starts listening and connects each new socket's readyRead to onReadable. onReadable gathers
 * bytes per socket until the blank line that ends the headers arrives, records the request line,
 * and then, after `delay`, writes one fixed reply built from `status` and `body` and closes the
 * connection. Tests can change the public fields before a client sends, because the reply reads
 * them only when its timer fires.
 */
#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace gavrello::test {

// A one-route HTTP server on loopback: answers every request with the same status and body,
// after an optional delay, and remembers the request lines it saw.
class HttpStub : public QObject {
public:
    int status = 200;
    QByteArray body;
    std::chrono::milliseconds delay{0};
    QList<QByteArray> requests;

    HttpStub()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    void onReadable(QTcpSocket* socket)
    {
        // Only the end of the headers decides when to answer, so a request body is never waited
        // for; the buffer entry is dropped once the request line has been taken.
        m_buffers[socket] += socket->readAll();
        if (!m_buffers[socket].contains("\r\n\r\n"))
            return;
        requests.append(m_buffers[socket].left(m_buffers[socket].indexOf("\r\n")));
        m_buffers.remove(socket);
        QTimer::singleShot(delay, socket, [this, socket] {
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
                          + body);
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace gavrello::test
