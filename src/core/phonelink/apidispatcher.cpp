/*
 * Turns a request path into a Route and runs the handler registered for it. routeFor walks
 * kRouteTable comparing exact text; dispatch looks the route up in m_handlers, awaits the handler
 * and turns a std::exception it throws into the generic 500.
 */
#include "phonelink/apidispatcher.h"

#include "app/logservice.h"

#include <array>

namespace gavrello {

namespace {

// A route and the exact path text that selects it.
struct RouteName {
    Route route;
    QStringView name;
};

// The order matters: the first match wins.
constexpr std::array kRouteTable{
    RouteName{Route::Needed, u"needed"},
    RouteName{Route::Synced, u"synced"},
    RouteName{Route::Volumes, u"volumes"},
    RouteName{Route::Files, u"files"},
    RouteName{Route::Stats, u"stats"},
    RouteName{Route::Safety, u"safety"},
    RouteName{Route::LastSync, u"last_sync"},
    RouteName{Route::PairingCode, u"pairing_code"},
    RouteName{Route::Merge, u"merge"},
    RouteName{Route::SafeStatus, u"safe_status"},
    RouteName{Route::Image, u"image"},
    RouteName{Route::Download, u"download"},
    RouteName{Route::ThumbnailsBatch, u"thumbnails_batch"},
    RouteName{Route::Thumbnail, u"thumbnail"},
};

} // namespace

Route routeFor(QStringView relativePath)
{
    // Each entry takes its bare name or that name after one slash: "/stats" has size 6 = 5 + 1,
    // starts with '/', and mid(1) is "stats", so it gives Route::Stats; "//stats" has size 7 and
    // matches nothing.
    for (const RouteName& entry : kRouteTable) {
        if (relativePath == entry.name)
            return entry.route;
        const bool oneExtraSlash = relativePath.size() == entry.name.size() + 1 && relativePath.startsWith(u'/')
            && relativePath.mid(1) == entry.name;
        // "/thumbnails_batch" is refused here, and its length fits no other entry, so it ends as
        // Route::None.
        if (oneExtraSlash && entry.route != Route::ThumbnailsBatch)
            return entry.route;
    }
    return Route::None;
}

void ApiDispatcher::add(Route route, Handler handler)
{
    // A second add for the same route replaces the first handler.
    m_handlers[route] = std::move(handler);
}

QCoro::Task<HttpResponse> ApiDispatcher::dispatch(HttpRequest request) const
{
    const auto handler = m_handlers.find(routeFor(request.relativePath()));
    if (handler == m_handlers.end())
        co_return HttpResponse::notFound();
    // Copied before the request is moved into the handler, so the error log can still name the
    // path.
    const QString path = request.relativePath();
    std::optional<HttpResponse> response;
    try {
        response = co_await handler->second(std::move(request));
    } catch (const std::exception& e) {
        logPrint(QStringLiteral("Errore HTTP /%1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    // A thrown std::exception leaves response empty and yields the 500; other exception types pass
    // through this catch.
    co_return response ? std::move(*response) : HttpResponse::internalError();
}

} // namespace gavrello
