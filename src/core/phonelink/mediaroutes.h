#pragma once

#include "phonelink/httprequest.h"
#include "phonelink/httpresponse.h"
#include "phonelink/thumbnailroute.h"

#include <QCoroTask>

class QThreadPool;

namespace gavrello {

class ApiDispatcher;
class AppState;

// The routes that serve media bytes: `/image` (a whole picture as JPEG), `/download` (the
// stored file as an attachment), `thumbnails_batch` (many cached thumbnails in one binary
// answer) and `/thumbnail`. Each finds its file through the content's copies in the catalogue
// and skips copies that are not on disk.
class MediaRoutes {
public:
    MediaRoutes(AppState& state, QThreadPool& workers);

    void registerIn(ApiDispatcher& dispatcher);

    QCoro::Task<HttpResponse> image(HttpRequest request);
    QCoro::Task<HttpResponse> download(HttpRequest request);
    QCoro::Task<HttpResponse> thumbnailsBatch(HttpRequest request);
    QCoro::Task<HttpResponse> thumbnail(HttpRequest request) { return m_thumbnail.handle(std::move(request)); }

private:
    QCoro::Task<HttpResponse> answerImage(QString id);
    QCoro::Task<HttpResponse> answerDownload(QString id);
    QCoro::Task<HttpResponse> answerThumbnailsBatch(QByteArray body);

    AppState& m_state;
    QThreadPool& m_workers;
    ThumbnailRoute m_thumbnail;
};

} // namespace gavrello
