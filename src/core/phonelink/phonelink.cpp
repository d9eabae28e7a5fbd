/*
 * Owns the phone link: worker pool, I/O loop, dispatcher, route handlers and servers. The
 * constructor wires the routes into the dispatcher. start loads the TLS identity and the trusted
 * devices on the workers, then starts the loop, discovery, the upload server, the HTTPS API server
 * on all interfaces and a plain HTTP server on loopback tied to a random per-run key. Discovery
 * and upload failures are absorbed, while a failure of the API or local server leaves start with
 * its exception. The destructor stops the loop before releasing the servers and then waits for the
 * workers.
 */
#include "phonelink/phonelink.h"

#include "app/appstate.h"
#include "app/logservice.h"
#include "indexing/scanpreferences.h"
#include "phonelink/offloop.h"
#include "phonelink/tlscertmanager.h"
#include "phonelink/transport/discoverysocket.h"
#include "phonelink/transport/httpserver.h"
#include "phonelink/transport/tlscontext.h"
#include "phonelink/transport/uploadserver.h"
#include "platform/platform.h"
#include "platform/standardfolders.h"
#include "util/error.h"
#include "util/ports.h"

#include <QHostInfo>

#include <boost/asio/ssl/context.hpp>
#include <openssl/rand.h>

namespace gavrello {

namespace {

// Two threads shared by request parsing, file removal and the startup loads.
constexpr int kWorkerThreads = 2;
// 24 random bytes, which become a 48-character hex key.
constexpr int kLocalKeyBytes = 24;

// Hex of OpenSSL random bytes; if RAND_bytes does not return 1, construction throws.
QString randomKey()
{
    unsigned char bytes[kLocalKeyBytes];
    if (RAND_bytes(bytes, kLocalKeyBytes) != 1)
        throw Error(QStringLiteral("Generatore casuale non disponibile"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), kLocalKeyBytes).toHex());
}

// Not coroutines: the folder is captured outside any coroutine frame.
QCoro::Task<TlsIdentity> loadIdentity(QThreadPool& workers, QString folder)
{
    return runOffLoop(workers, [folder] { return TlsCertManager::loadOrCreate(folder); });
}

QCoro::Task<TrustedDevicesStore> loadDevices(QThreadPool& workers, QString folder)
{
    return runOffLoop(workers, [folder] { return TrustedDevicesStore::load(folder); });
}

} // namespace

// The routes, upload channel and API front keep references to m_devices, m_pairingCode, m_followUp
// and m_workers, so those members must outlive them and are never re-seated, only reassigned.
PhoneLink::PhoneLink(AppState& state, transport::Limits limits, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_limits(limits)
    , m_localKey(randomKey())
    , m_catalogueRoutes(state, m_workers)
    , m_pairingRoute(state, m_pairingCode, m_devices)
    , m_followUp(state)
    , m_mergeRoute(state, m_workers, m_followUp)
    , m_mediaRoutes(state, m_workers)
    , m_uploadChannel(state, m_devices, m_workers, m_followUp)
    , m_apiFront(m_devices, m_dispatcher)
{
    // The limit is set before any route can queue work on the pool.
    m_workers.setMaxThreadCount(kWorkerThreads);
    m_catalogueRoutes.registerIn(m_dispatcher);
    m_mergeRoute.registerIn(m_dispatcher);
    m_mediaRoutes.registerIn(m_dispatcher);
    // The pairing route has no registerIn; its handler is added here, capturing this.
    m_dispatcher.add(Route::PairingCode, [this](HttpRequest request) { return m_pairingRoute.handle(std::move(request)); });
}

PhoneLink::~PhoneLink()
{
    // The thread stops first; the listeners then close their sockets with nobody using them.
    m_loop.stop();
    m_localServer.reset();
    m_apiServer.reset();
    m_uploadServer.reset();
    m_discovery.reset();
    // Waits for pool jobs still running after the servers are gone.
    m_workers.waitForDone();
}

QCoro::Task<> PhoneLink::start()
{
    const QString folder = m_state.platform().folders.dataFolder();
    // Both loads run on the workers, the identity first; an exception from either leaves start
    // before anything listens.
    m_identity = co_await loadIdentity(m_workers, folder);
    // Assigning replaces the store's contents in place, so every holder of a reference from the
    // constructor sees the loaded devices.
    m_devices = co_await loadDevices(m_workers, folder);

    m_state.setSkipWhatsapp(ScanPreferences::loadSkipWhatsapp(folder));

    // One TLS context for the API and upload servers; the local server gets nullptr and speaks
    // plain HTTP.
    m_tls = transport::makeServerTlsContext(m_identity.certificatePem, m_identity.privateKeyPem);
    logPrint(QStringLiteral("TLS pronto, fingerprint=%1").arg(m_identity.fingerprint));

    // The loop is started before discovery and the servers are built on it.
    m_loop.start();
    startDiscovery();
    startUploadServer();

    m_apiServer = std::make_unique<transport::HttpServer>(m_loop, QStringLiteral("0.0.0.0"), ports::api(), m_tls,
                                                          m_apiFront, this, m_limits);
    logPrint(QStringLiteral("HTTPS server avviato su porta %1").arg(m_apiServer->port()));
    // The local front checks requests against the per-run key and the local port.
    m_localFront.emplace(m_localKey, ports::local(), m_dispatcher);
    m_localServer = std::make_unique<transport::HttpServer>(m_loop, QStringLiteral("127.0.0.1"), ports::local(),
                                                            nullptr, *m_localFront, this, m_limits);
    logPrint(QStringLiteral("HTTP WebView server avviato su 127.0.0.1:%1").arg(m_localServer->port()));
}

void PhoneLink::startDiscovery()
{
    // The responder is built before the socket because the socket's callback dereferences it for
    // every datagram.
    m_discoveryResponder.emplace(m_devices, QHostInfo::localHostName());
    // A discovery failure is swallowed without a log line, and m_discovery stays empty.
    try {
        m_discovery = std::make_unique<transport::DiscoverySocket>(
            m_loop, ports::discovery(),
            [this](const QByteArray& datagram) { return m_discoveryResponder->answer(datagram); }, this);
    } catch (const std::exception&) {
        // Without discovery the phone still reaches the PC through the address in the QR code.
    }
}

void PhoneLink::startUploadServer()
{
    try {
        m_uploadServer = std::make_unique<transport::UploadServer>(m_loop, QStringLiteral("0.0.0.0"), ports::upload(),
                                                                   m_tls, m_uploadChannel, this, m_limits);
    } catch (const std::exception& e) {
        // The phone still pairs, lists and merges; only its uploads wait.
        logPrint(QStringLiteral("TCP server error: %1").arg(QString::fromUtf8(e.what())));
    }
}

// 0 until start has created the API server.
quint16 PhoneLink::apiPort() const
{
    return m_apiServer ? m_apiServer->port() : 0;
}

quint16 PhoneLink::localPort() const
{
    return m_localServer ? m_localServer->port() : 0;
}

// nullopt before start or when the discovery socket could not be opened.
std::optional<quint16> PhoneLink::discoveryPort() const
{
    return m_discovery ? std::optional<quint16>(m_discovery->port()) : std::nullopt;
}

// nullopt before start or when the upload server failed to start.
std::optional<quint16> PhoneLink::uploadPort() const
{
    return m_uploadServer ? std::optional<quint16>(m_uploadServer->port()) : std::nullopt;
}

// Sums the connections of the three TCP servers; absent servers count 0, and the discovery socket
// is not counted.
std::size_t PhoneLink::openConnections() const
{
    return (m_apiServer ? m_apiServer->connectionCount() : 0) + (m_localServer ? m_localServer->connectionCount() : 0)
        + (m_uploadServer ? m_uploadServer->connectionCount() : 0);
}

} // namespace gavrello
