/*
 * Serves one thumbnail per request. It picks a source file, which is the asked path if present and
 * otherwise the first present copy from the catalogue, and refuses documents and audio. It answers
 * from the cache when the id maps to a cache file, and otherwise makes the JPEG. Videos go through
 * ffmpeg over each present copy in turn; pictures go through the shell thumbnailer, with ffmpeg as
 * fallback. Made thumbnails are kept when there is a cache path. A video that no copy yields
 * leaves a failure marker that later requests stop at.
 */
#include "phonelink/thumbnailroute.h"

#include "app/appstate.h"
#include "app/logservice.h"
#include "catalogue/queries.h"
#include "indexing/filetypes.h"
#include "media/mediacommands.h"
#include "media/mediatools.h"
#include "media/shellthumbnail.h"
#include "media/thumbcache.h"
#include "phonelink/mediacopies.h"
#include "phonelink/mediaformats.h"
#include "phonelink/routefallback.h"
#include "platform/platform.h"
#include "platform/standardfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace gavrello {

namespace {

HttpResponse notFound(const QString& text)
{
    return HttpResponse::text(404, text.toUtf8());
}

// A cached thumbnail; an empty file is no thumbnail and is made again.
std::optional<QByteArray> readCached(const QString& cachePath)
{
    QFile cached(cachePath);
    if (!cached.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = cached.readAll();
    // An empty read counts as a miss, so a zero-byte cache file is made again and overwritten
    // rather than served.
    return bytes.isEmpty() ? std::nullopt : std::optional(std::move(bytes));
}

// Failures are ignored: the thumbnail is answered all the same, only not kept. Readers never
// see half a file.
void storeInCache(const std::optional<QString>& cachePath, const QByteArray& jpeg)
{
    if (!cachePath)
        return;
    QDir().mkpath(QFileInfo(*cachePath).absolutePath());
    QSaveFile file(*cachePath);
    // QSaveFile writes to a temporary file and replaces the target only on commit; a short write
    // skips commit, so the previous file, or none, stays.
    if (file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size())
        file.commit();
}

void writeFailureMarker(const std::optional<QString>& cachePath, const QString& reason)
{
    if (!cachePath)
        return;
    QDir().mkpath(QFileInfo(*cachePath).absolutePath());
    // The marker sits beside the cache file under a name ThumbCache derives. answer() checks it
    // before reading the cache, and the reason text is its only content.
    QFile marker(ThumbCache::brokenMarker(*cachePath));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write(reason.toUtf8());
}

bool isHeic(const QString& path)
{
    const QString extension = FileTypes::extensionOf(path);
    return extension == u"heic" || extension == u"heif";
}

} // namespace

ThumbnailRoute::ThumbnailRoute(AppState& state)
    : m_state(state)
{
}

QCoro::Task<HttpResponse> ThumbnailRoute::handle(HttpRequest request)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    // A missing or empty id is a bad request; the optional path query defaults to empty, which
    // answer() treats as not given.
    const QString id = request.query(u"id").value_or(QString());
    if (id.isEmpty())
        co_return HttpResponse::badRequest();
    // Any exception inside answer() becomes a 500 with the error logged under this prefix, so no
    // failure leaves the route.
    QCoro::Task<HttpResponse> work = orFallback(answer(id, request.query(u"path").value_or(QString()), stopwatch),
                                                HttpResponse::internalError(), QStringLiteral("Thumbnail error: "));
    co_return co_await std::move(work);
}

QCoro::Task<HttpResponse> ThumbnailRoute::answer(QString id, QString askedPath, QElapsedTimer stopwatch)
{
    Source source;
    // A given path is used only when it names a present file; otherwise the catalogue's copies are
    // looked up in preferred order.
    if (!askedPath.isEmpty() && isPresentFile(askedPath)) {
        source = {askedPath, mediaformats::mediaKindOfPath(askedPath)};
    } else {
        const std::vector<MediaCopy> copies =
            co_await mediaCopiesOf(m_state.db(), id, CopyOrder::Preferred, m_state.platform().folders.home());
        if (copies.empty())
            co_return notFound(QStringLiteral("File non trovato"));
        const QString mediaType = copies.front().mediaType;
        const auto present =
            std::find_if(copies.begin(), copies.end(), [](const MediaCopy& copy) { return isPresentFile(copy.path); });
        if (present == copies.end()) {
            logPrint(QStringLiteral("[thumb] Nessun path accessibile per %1 (%2 copie, media=%3)")
                         .arg(id, QString::number(copies.size()), mediaType));
            co_return notFound(QStringLiteral("File non trovato su disco"));
        }
        source = {present->path, mediaType};
    }

    // Documents and audio stop here with a 404, before any cache lookup or generation.
    if (source.mediaKind == queries::kDocument || source.mediaKind == queries::kAudio)
        co_return notFound(QStringLiteral("Nessun thumbnail per ") + source.mediaKind);

    // The id names the cache file only when it is a plain hash. Any other (a path, as the
    // folder watcher's pins carry) still gets its thumbnail, never a file of the cache: it could
    // point anywhere.
    const std::optional<QString> cachePath = m_state.thumbCache().pathFor(id);
    if (cachePath) {
        // A failure marker ends the request before the cache is read, so a source that failed once
        // is not handed to ffmpeg again.
        if (QFileInfo::exists(ThumbCache::brokenMarker(*cachePath)))
            co_return notFound(QStringLiteral("File corrotto, thumb non generabile"));
        if (std::optional<QByteArray> cached = readCached(*cachePath)) {
            logPrint(QStringLiteral("[thumb] cache %1ms %2").arg(QString::number(stopwatch.elapsed()), id));
            co_return HttpResponse::jpeg(std::move(*cached));
        }
    }
    logPrint(QStringLiteral("[thumb] MISS %1ms %2").arg(QString::number(stopwatch.elapsed()), id));
    // The program is ending: no worker or tool is started any more.
    if (m_state.isDisposed())
        co_return HttpResponse::internalError();

    if (source.mediaKind == queries::kVideo)
        co_return co_await videoThumbnail(id, source.path, cachePath);
    co_return co_await pictureThumbnail(source.path, cachePath);
}

QCoro::Task<HttpResponse> ThumbnailRoute::videoThumbnail(QString id, QString source,
                                                         std::optional<QString> cachePath)
{
    // Without ffmpeg nothing is tried and no marker is written, so a later request tries again
    // once ffmpeg is found.
    const std::optional<QString> ffmpeg = m_state.mediaTools().findFfmpeg();
    if (!ffmpeg) {
        logPrint(QStringLiteral("[thumb] FFmpeg non trovato per video %1").arg(source));
        co_return notFound(QStringLiteral("FFmpeg non disponibile"));
    }

    // The asked file first, then the content's other copies: a backup may read where the
    // original does not.
    QStringList attempts{source};
    try {
        const std::vector<MediaCopy> copies =
            co_await mediaCopiesOf(m_state.db(), id, CopyOrder::NonBackupFirst, m_state.platform().folders.home());
        // The asked path is skipped here because it is already first in the list; copies absent
        // from disk are never tried.
        for (const MediaCopy& copy : copies) {
            if (copy.path != source && isPresentFile(copy.path))
                attempts << copy.path;
        }
    } catch (const std::exception&) {
        // The asked file alone is still worth a try.
    }

    for (const QString& path : attempts) {
        try {
            // The first successful run answers and is cached; a failing exit or an exception moves
            // on to the next path.
            const ToolRun run = co_await runTool(*ffmpeg, mediacommands::videoThumbnailOnRequest(path));
            if (run.succeeded()) {
                storeInCache(cachePath, run.output);
                co_return HttpResponse::jpeg(run.output);
            }
            logPrint(QStringLiteral("[thumb] Video FFmpeg fallito su %1 (exit=%2), tento altri path...")
                         .arg(path, QString::number(run.exitCode)));
        } catch (const std::exception& e) {
            logPrint(QStringLiteral("[thumb] Video FFmpeg exception su %1: %2").arg(path, QString::fromUtf8(e.what())));
        }
    }

    const QString reason = QStringLiteral("Tutti i path falliti (%1 tentativi)").arg(attempts.size());
    logPrint(QStringLiteral("[thumb] %1 per %2").arg(reason, id));
    // This is written only after every attempt failed; with no cache path nothing is written, and
    // the next request tries again.
    writeFailureMarker(cachePath, reason);
    co_return notFound(QStringLiteral("FFmpeg non disponibile"));
}

QCoro::Task<HttpResponse> ThumbnailRoute::pictureThumbnail(QString source, std::optional<QString> cachePath)
{
    std::optional<QByteArray> jpeg = co_await m_state.shellThumbnail().generateBytes(source);
    // A null or empty result from the shell thumbnailer falls back to ffmpeg, using the HEIC/HEIF
    // command for those extensions.
    if (!jpeg || jpeg->isEmpty()) {
        jpeg.reset();
        if (const std::optional<QString> ffmpeg = m_state.mediaTools().findFfmpeg()) {
            const ToolCommand command = isHeic(source) ? mediacommands::heicThumbnailOnRequest(source)
                                                       : mediacommands::imageThumbnailOnRequest(source);
            const ToolRun run = co_await runTool(*ffmpeg, command);
            if (run.succeeded())
                jpeg = run.output;
        }
    }
    // When ffmpeg is missing or fails, the picture gets a 404 and no marker, so later requests try
    // again.
    if (!jpeg)
        co_return notFound(QStringLiteral("Thumbnail non generabile"));
    storeInCache(cachePath, *jpeg);
    co_return HttpResponse::jpeg(std::move(*jpeg));
}

} // namespace gavrello
