#pragma once

#include "phonelink/transport/requesthandler.h"

namespace gavrello {

class ApiDispatcher;

// The loopback server's front. Anything on 127.0.0.1 is reachable by every local account and,
// through the browser, by any web page, so it serves only what the program's own pages fetch
// (thumbnails and images), only to callers that know this run's secret (query "key"), and only
// under its own host name (against DNS rebinding). Every other route is "Not found".
class LoopbackGuard final : public transport::RequestHandler {
public:
    static constexpr auto kKeyParameter = u"key";

    LoopbackGuard(QString secret, quint16 port, const ApiDispatcher& dispatcher);

    std::optional<HttpResponse> admit(const HttpRequest& head) override;
    QCoro::Task<HttpResponse> handle(HttpRequest request) override;

private:
    const QByteArray m_secret;
    const quint16 m_port;
    const ApiDispatcher& m_dispatcher;
};

} // namespace gavrello
