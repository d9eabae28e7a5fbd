#pragma once

#include "phonelink/apidispatcher.h"
#include "phonelink/authmiddleware.h"
#include "phonelink/catalogueroutes.h"
#include "phonelink/discoveryresponder.h"
#include "phonelink/loopbackguard.h"
#include "phonelink/mediaroutes.h"
#include "phonelink/mergeroute.h"
#include "phonelink/pairingcode.h"
#include "phonelink/pairingroute.h"
#include "phonelink/syncfollowup.h"
#include "phonelink/tlsidentity.h"
#include "phonelink/transport/limits.h"
#include "phonelink/transport/networkloop.h"
#include "phonelink/trusteddevicesstore.h"
#include "phonelink/uploadchannel.h"

#include <QObject>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace boost::asio::ssl {
class context;
}

namespace gavrello {

class AppState;

namespace transport {
class DiscoverySocket;
class HttpServer;
class UploadServer;
} // namespace transport

// The phone link: the PC's TLS identity, the paired devices, the pairing code and the
// listeners the phone talks to — discovery (UDP), the upload channel (TLS), the HTTPS API with
// the merge, and the loopback server of the program's own pages. Requests are served on the
// event loop; the network thread only carries them.
class PhoneLink : public QObject {
    Q_OBJECT

public:
    PhoneLink(AppState& state, transport::Limits limits = {}, QObject* parent = nullptr);
    ~PhoneLink() override;

    // Identity, trust store, TLS context, then the listeners, in that order. A failing HTTP
    // server fails the start; discovery or the upload channel failing is logged and the start
    // goes on.
    QCoro::Task<> start();

    const TlsIdentity& identity() const { return m_identity; }
    TrustedDevicesStore& trustedDevices() { return m_devices; }
    PairingCode& pairingCode() { return m_pairingCode; }
    ApiDispatcher& dispatcher() { return m_dispatcher; }
    QThreadPool& workers() { return m_workers; }

    // This run's secret for the loopback server; the program adds it (query "key") to every
    // address it gives its own pages. Never logged.
    const QString& localKey() const { return m_localKey; }
    // The listening ports (they differ from the configured ones when those were 0).
    quint16 apiPort() const;
    quint16 localPort() const;
    std::optional<quint16> discoveryPort() const;
    std::optional<quint16> uploadPort() const;
    const UploadChannel& uploadChannel() const { return m_uploadChannel; }
    // Connections the servers hold open right now.
    std::size_t openConnections() const;

private:
    void startDiscovery();
    void startUploadServer();

    AppState& m_state;
    const transport::Limits m_limits;
    QThreadPool m_workers;
    const QString m_localKey;
    TlsIdentity m_identity;
    TrustedDevicesStore m_devices;
    PairingCode m_pairingCode;
    ApiDispatcher m_dispatcher;
    CatalogueRoutes m_catalogueRoutes;
    PairingRoute m_pairingRoute;
    SyncFollowUp m_followUp;
    MergeRoute m_mergeRoute;
    MediaRoutes m_mediaRoutes;
    UploadChannel m_uploadChannel;
    AuthMiddleware m_apiFront;
    std::optional<LoopbackGuard> m_localFront;
    std::optional<DiscoveryResponder> m_discoveryResponder;
    // The loop goes last among what the listeners use, and the listeners after it: they are
    // closed while the loop object still exists, once its thread has stopped.
    transport::NetworkLoop m_loop;
    std::shared_ptr<boost::asio::ssl::context> m_tls;
    std::unique_ptr<transport::DiscoverySocket> m_discovery;
    std::unique_ptr<transport::UploadServer> m_uploadServer;
    std::unique_ptr<transport::HttpServer> m_apiServer;
    std::unique_ptr<transport::HttpServer> m_localServer;
};

} // namespace gavrello
