/*
 * Pulls the creation time from a movie's `mvhd` box by searching the head bytes for the box type
 * rather than walking the box tree. readMp4CreationTime filters by extension and passes the head
 * of the file and the current time to mp4CreationTimeIn. That function converts the stored seconds
 * to local time and rejects unset or implausible values.
 */
#include "indexing/mp4creationtime.h"

#include "indexing/filetypes.h"
#include "util/paths.h"

#include <QFile>

namespace gavrello {

namespace {

constexpr qint64 kHeadBytes = kMovieHeaderReadBytes;
// Seconds between 1904-01-01 (the QuickTime epoch) and 1970-01-01, in milliseconds.
constexpr qint64 kQuickTimeEpochOffsetMs = 2'082'844'800'000;
constexpr qint64 kFutureToleranceSecs = 24 * 60 * 60;
constexpr int kFirstPlausibleYear = 2000;
// The version byte and the creation time follow the box type; 24 bytes cover both layouts.
constexpr qsizetype kHeaderReach = 24;

// Reads `length` bytes from `at` as a big-endian number, so 00 00 01 00 gives 256. The caller must
// keep at + length inside the buffer.
quint64 bigEndian(const QByteArray& bytes, qsizetype at, int length)
{
    quint64 value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

} // namespace

bool isMovieContainer(const QString& path)
{
    const QString extension = FileTypes::extensionOf(paths::fileName(path));
    return extension == u"mp4" || extension == u"mov" || extension == u"m4v" || extension == u"3gp";
}

std::optional<QDateTime> mp4CreationTimeIn(const QByteArray& head, const QDateTime& now)
{
    static const QByteArray kMovieHeader("mvhd");
    // Each "mvhd" with more than 24 bytes after it is tried in turn. An unknown version byte moves
    // on to the next one; a zero, absurd or implausible time ends the search with none.
    for (qsizetype i = head.indexOf(kMovieHeader); i >= 0 && i < head.size() - kHeaderReach;
         i = head.indexOf(kMovieHeader, i + 1)) {
        const int version = quint8(head[i + 4]);
        if (version != 0 && version != 1)
            continue;
        // The time follows the version byte and three flag bytes: 32 bits in version 0 and 64 bits
        // in version 1.
        const quint64 seconds = version == 0 ? bigEndian(head, i + 8, 4) : bigEndian(head, i + 8, 8);
        // A zero time means "not set"; an absurd one cannot be a capture date either.
        if (seconds == 0 || seconds > quint64(std::numeric_limits<qint64>::max() / 1000))
            return std::nullopt;
        const QDateTime created =
            QDateTime::fromMSecsSinceEpoch(qint64(seconds) * 1000 - kQuickTimeEpochOffsetMs, Qt::UTC).toLocalTime();
        if (!created.isValid() || created.date().year() < kFirstPlausibleYear
            || created > now.addSecs(kFutureToleranceSecs))
            return std::nullopt;
        return created;
    }
    return std::nullopt;
}

std::optional<QDateTime> readMp4CreationTime(const QString& path)
{
    if (!isMovieContainer(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return mp4CreationTimeIn(file.read(kHeadBytes), QDateTime::currentDateTime());
}

} // namespace gavrello
