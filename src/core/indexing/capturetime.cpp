/*
 * Works out when and where a newly scanned file was taken. It tries its sources in a fixed order
 * and keeps the first that yields a date. When `wholeFile` is given, EXIF and the movie header are
 * read from those bytes instead of the file.
 */
#include "indexing/capturetime.h"

#include "catalogue/queries.h"
#include "indexing/exifextractor.h"
#include "indexing/filescanner.h"
#include "indexing/mp4creationtime.h"
#include "util/paths.h"

#include <QDateTime>

namespace gavrello {

namespace {
constexpr qint64 kFutureToleranceMs = 24 * 60 * 60 * 1000;
} // namespace

qint64 implausibleDateReplacement()
{
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
}

CaptureInfo captureInfoOf(const QString& path, const QString& mediaType, qint64 modifiedMs, qint64 nowMs,
                          const std::optional<QByteArray>& wholeFile)
{
    const bool isPhoto = mediaType == queries::kPhoto;
    const bool isVideo = mediaType == queries::kVideo;
    CaptureInfo info;
    std::optional<qint64> created;
    // Audio and documents skip EXIF, so they never get a position.
    if (isPhoto || isVideo) {
        const ExifData exif = wholeFile ? ExifExtractor::extractFromMemory(*wholeFile) : ExifExtractor::extract(path);
        if (exif.dateTaken)
            created = exif.dateTaken->toMSecsSinceEpoch();
        // (0, 0) is what broken GPS units write; it is nowhere, not the Gulf of Guinea.
        if (!(exif.lat == 0.0 && exif.lng == 0.0)) {
            info.lat = exif.lat;
            info.lng = exif.lng;
        }
    }
    if (!created && isVideo) {
        // With the bytes in memory, only movie containers are parsed, and only their first
        // kMovieHeaderReadBytes, the same span readMp4CreationTime reads from disk. nowMs also
        // sets that parser's future limit.
        const std::optional<QDateTime> movie =
            !wholeFile ? readMp4CreationTime(path)
            : isMovieContainer(path)
                ? mp4CreationTimeIn(wholeFile->left(kMovieHeaderReadBytes), QDateTime::fromMSecsSinceEpoch(nowMs))
                : std::nullopt;
        if (movie)
            created = movie->toMSecsSinceEpoch();
    }
    if (!created)
        created = FileScanner::dateFromFilename(paths::fileName(path));
    info.createdAt = created.value_or(modifiedMs);
    // kFutureToleranceMs is 86,400,000. With nowMs = N, a createdAt of N + 86,400,000 is kept and
    // one of N + 86,400,001 is replaced.
    if (info.createdAt > nowMs + kFutureToleranceMs)
        info.createdAt = implausibleDateReplacement();
    return info;
}

} // namespace gavrello
