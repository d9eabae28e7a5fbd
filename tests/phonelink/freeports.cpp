/*
 * Finds ports that are unused right now by briefly binding to port 0, then exports their numbers
 * through the environment variables the phone link reads.
 */
#include "freeports.h"

#include <QByteArray>
#include <QTcpServer>
#include <QUdpSocket>

namespace gavrello::test {

namespace {
quint16 freeTcpPort()
{
    QTcpServer server;
    // Port 0 lets the system choose a port; the server closes on return, which frees the port for
    // the link.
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
    qputenv("GAVRELLO_UPLOAD_PORT", QByteArray::number(freeTcpPort()));
    qputenv("GAVRELLO_DISCOVERY_PORT", QByteArray::number(freeUdpPort()));
}

} // namespace gavrello::test
