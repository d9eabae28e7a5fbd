#pragma once

#include "phonelink/httprequest.h"
#include "phonelink/httpresponse.h"

#include <QCoroTask>

#include <functional>
#include <map>

namespace gavrello {

// The routes of the phone API, in the order a path is matched against them.
enum class Route {
    Needed,
    Synced,
    Volumes,
    Files,
    Stats,
    Safety,
    LastSync,
    PairingCode,
    Merge,
    SafeStatus,
    Image,
    Download,
    ThumbnailsBatch,
    Thumbnail,
    None,
};

// The route of a path relative to the server root ("stats"). Each route also answers with one
// extra leading slash ("/stats", from a request for "//stats") — except thumbnails_batch,
// which the phone always asks for exactly. No other normalisation.
Route routeFor(QStringView relativePath);

// Runs the handler registered for a request's route. A path that is no route, or a route with
// no handler here, is 404 "Not found"; an error that escapes a handler is the generic 500.
class ApiDispatcher {
public:
    using Handler = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;

    void add(Route route, Handler handler);
    bool serves(Route route) const { return m_handlers.count(route) != 0; }

    QCoro::Task<HttpResponse> dispatch(HttpRequest request) const;

private:
    std::map<Route, Handler> m_handlers;
};

} // namespace gavrello
