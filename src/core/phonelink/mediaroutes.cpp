/*
 * Serves the media routes that registerIn adds to the dispatcher. image and download reject a
 * missing id with 400, then run answerImage or answerDownload under orFallback, which falls back
 * to internalError(). thumbnailsBatch wraps answerThumbnailsBatch in the same way, and thumbnail
 * goes straight to the ThumbnailRoute member. Catalogue reads await the database, while JPEG
 * re-encoding and batch building run on the worker pool through runOffLoop.
 */
#include "phonelink/mediaroutes.h"

#include "app/appstate.h"
#include "app/logservice.h"
#include "indexing/filetypes.h"
#include "media/mediacommands.h"
#include "media/mediatools.h"
#include "media/thumbcache.h"
#include "phonelink/apidispatcher.h"
#include "phonelink/imagetranscode.h"
#include "phonelink/mediacopies.h"
#include "phonelink/mediaformats.h"
#include "phonelink/offloop.h"
#include "phonelink/routefallback.h"
#include "phonelink/thumbnailbatch.h"
#include "platform/platform.h"
#include "platform/standardfolders.h"

namespace gavrello {

namespace {

// The file itself, streamed by the transport.
HttpResponse fileAnswer(QByteArray contentType, QString path)
{
    // Starts from an empty 200 text answer, then replaces its content type and sets the file to
    // stream.
    HttpResponse answer = HttpResponse::text(200, {});
    answer.contentType = std::move(contentType);
    answer.bodyFile = std::move(path);
    return answer;
}

// A picture no decoder here knows goes out as it is, labelled by its extension.
QByteArray undecodedImageType(const QString& extension)
{
    // Only png and webp are told apart. Every other extension, heic included, is labelled
    // image/jpeg.
    if (extension == u"png")
        return QByteArrayLiteral("image/png");
    if (extension == u"webp")
        return QByteArrayLiteral("image/webp");
    return QByteArrayLiteral("image/jpeg");
}

// Not coroutines: their arguments are captured outside any coroutine frame.
QCoro::Task<std::optional<QByteArray>> reencodeOffLoop(QThreadPool& workers, QString path)
{
    // path is captured by value, so the worker holds its own copy of the string.
    return runOffLoop(workers, [path] { return reencodeAsJpeg(path); });
}

QCoro::Task<ThumbnailBatch> batchOffLoop(QThreadPool& workers, QByteArray body, const ThumbCache& cache)
{
    // body is copied into the lambda, but cache is held by reference, so the ThumbCache must stay
    // alive until the task finishes.
    return runOffLoop(workers, [body, &cache] { return buildThumbnailBatch(body, cache); });
}

} // namespace

MediaRoutes::MediaRoutes(AppState& state, QThreadPool& workers)
    : m_state(state)
    , m_workers(workers)
    , m_thumbnail(state)
{
}

void MediaRoutes::registerIn(ApiDispatcher& dispatcher)
{
    // Each handler captures this, so this MediaRoutes must outlive every dispatch that can reach
    // these routes.
    dispatcher.add(Route::Image, [this](HttpRequest request) { return image(std::move(request)); });
    dispatcher.add(Route::Download, [this](HttpRequest request) { return download(std::move(request)); });
    dispatcher.add(Route::ThumbnailsBatch, [this](HttpRequest request) { return thumbnailsBatch(std::move(request)); });
    dispatcher.add(Route::Thumbnail, [this](HttpRequest request) { return thumbnail(std::move(request)); });
}

QCoro::Task<HttpResponse> MediaRoutes::image(HttpRequest request)
{
    const QString id = request.query(u"id").value_or(QString());
    // A missing id and an empty one both get 400 before the catalogue is read.
    if (id.isEmpty())
        co_return HttpResponse::badRequest();
    // The task is built first and awaited afterwards. A failure inside answerImage becomes
    // internalError(), with "Image error: " as the message prefix.
    QCoro::Task<HttpResponse> work =
        orFallback(answerImage(id), HttpResponse::internalError(), QStringLiteral("Image error: "));
    co_return co_await std::move(work);
}

QCoro::Task<HttpResponse> MediaRoutes::answerImage(QString id)
{
    // Only the first 8 characters of the id are logged.
    logPrint(QStringLiteral("Image request: id=%1").arg(id.left(8)));
    const std::vector<MediaCopy> copies =
        co_await mediaCopiesOf(m_state.db(), id, CopyOrder::HomeFirst, m_state.platform().folders.home());
    logPrint(QStringLiteral("Image copies: %1").arg(copies.size()));
    QString path;
    // Copies arrive home-first. The first regular file wins, and each copy skipped before it is
    // logged.
    for (const MediaCopy& copy : copies) {
        if (isPresentFile(copy.path)) {
            path = copy.path;
            break;
        }
        logPrint(QStringLiteral("Image: non accessibile: %1").arg(copy.path));
    }
    // 404 when no copy is present, including when the catalogue lists none.
    if (path.isEmpty())
        co_return HttpResponse::text(404, "File non trovato su nessun volume");

    const QString extension = FileTypes::extensionOf(path);
    // HEIC and HEIF first try a full-size conversion by ffmpeg. If ffmpeg is not found or the run
    // fails, the code drops through to the in-process re-encode and then to the raw file.
    if (extension == u"heic" || extension == u"heif") {
        if (const std::optional<QString> ffmpeg = m_state.mediaTools().findFfmpeg()) {
            const ToolRun run = co_await runTool(*ffmpeg, mediacommands::heicFullSize(path));
            if (run.succeeded())
                co_return HttpResponse::jpeg(run.output);
        }
    }
    // Runs on the worker pool. A result of nullopt means the file could not be re-encoded, so it
    // is sent unchanged under its extension's type.
    std::optional<QByteArray> jpeg = co_await reencodeOffLoop(m_workers, path);
    if (jpeg)
        co_return HttpResponse::jpeg(std::move(*jpeg));
    co_return fileAnswer(undecodedImageType(extension), path);
}

QCoro::Task<HttpResponse> MediaRoutes::download(HttpRequest request)
{
    const QString id = request.query(u"id").value_or(QString());
    if (id.isEmpty())
        co_return HttpResponse::badRequest();
    QCoro::Task<HttpResponse> work =
        orFallback(answerDownload(id), HttpResponse::internalError(), QStringLiteral("Download error: "));
    co_return co_await std::move(work);
}

QCoro::Task<HttpResponse> MediaRoutes::answerDownload(QString id)
{
    const std::vector<MediaCopy> copies =
        co_await mediaCopiesOf(m_state.db(), id, CopyOrder::HomeFirst, m_state.platform().folders.home());
    // The same home-first pick as answerImage, except that skipped copies are not logged here.
    const auto present =
        std::find_if(copies.begin(), copies.end(), [](const MediaCopy& copy) { return isPresentFile(copy.path); });
    if (present == copies.end())
        co_return HttpResponse::text(404, "File non trovato");
    // The type comes from the chosen copy's path, while the file name comes from the catalogue
    // name. The two can differ, for example a stored ".mov" with a name ending ".mp4".
    HttpResponse answer = fileAnswer(mediaformats::downloadContentType(present->path), present->path);
    answer.headers.emplace_back("Content-Disposition", mediaformats::attachmentDisposition(present->name));
    co_return answer;
}

QCoro::Task<HttpResponse> MediaRoutes::thumbnailsBatch(HttpRequest request)
{
    // Its failures are answered, never logged.
    return orFallback(answerThumbnailsBatch(std::move(request.body)), HttpResponse::internalError());
}

QCoro::Task<HttpResponse> MediaRoutes::answerThumbnailsBatch(QByteArray body)
{
    // The request body is moved to the worker. The counts in the log line come from the finished
    // batch.
    const ThumbnailBatch batch = co_await batchOffLoop(m_workers, std::move(body), m_state.thumbCache());
    logPrint(QStringLiteral("[thumbBatch] %1 richiesti, %2 trovati").arg(batch.requested).arg(batch.found));
    // The records go out as raw bytes, so the type is set to octet-stream after the text answer is
    // built.
    HttpResponse answer = HttpResponse::text(200, batch.records);
    answer.contentType = QByteArrayLiteral("application/octet-stream");
    co_return answer;
}

} // namespace gavrello
