#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace gavrello {

// The creation time a camera or phone wrote into an MP4/QuickTime movie header ("mvhd"),
// as local time. Only the first 64 KiB are read, so large videos stay cheap. Never fails.
std::optional<QDateTime> readMp4CreationTime(const QString& path);

// The same over bytes already read, with `now` for the future limit.
std::optional<QDateTime> mp4CreationTimeIn(const QByteArray& head, const QDateTime& now);

} // namespace gavrello
