#pragma once

#include "phonelink/httprequest.h"
#include "phonelink/httpresponse.h"

#include <QCoroTask>
#include <QElapsedTimer>

#include <optional>

namespace gavrello {

class AppState;

// `/thumbnail`: one thumbnail from the cache, or made on the spot (the imaging worker for
// pictures, ffmpeg for videos and for pictures the worker cannot read) and cached. A video
// no copy of which ffmpeg can read gets a failure marker, and later requests stop at it.
class ThumbnailRoute {
public:
    explicit ThumbnailRoute(AppState& state);

    QCoro::Task<HttpResponse> handle(HttpRequest request);

private:
    struct Source {
        QString path;
        QString mediaKind;
    };

    QCoro::Task<HttpResponse> answer(QString id, QString askedPath, QElapsedTimer stopwatch);
    // `cachePath`: none when the id can name no cache file; the thumbnail is then not kept.
    QCoro::Task<HttpResponse> videoThumbnail(QString id, QString source, std::optional<QString> cachePath);
    QCoro::Task<HttpResponse> pictureThumbnail(QString source, std::optional<QString> cachePath);

    AppState& m_state;
};

} // namespace gavrello
