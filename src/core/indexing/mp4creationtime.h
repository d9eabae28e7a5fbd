#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace gavrello {

// How much of a movie is looked at for its header.
inline constexpr qint64 kMovieHeaderReadBytes = 64 * 1024;

// The creation time a camera or phone wrote into an MP4/QuickTime movie header ("mvhd"),
// as local time. Only the first 64 KiB are read, so large videos stay cheap. Never fails.
std::optional<QDateTime> readMp4CreationTime(const QString& path);

// Only these containers are looked into: mp4, mov, m4v, 3gp.
bool isMovieContainer(const QString& path);

// The same over the first bytes of a file already read, with `now` for the future limit.
std::optional<QDateTime> mp4CreationTimeIn(const QByteArray& head, const QDateTime& now);

} // namespace gavrello
