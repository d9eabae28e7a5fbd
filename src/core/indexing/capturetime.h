#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace gavrello {

// When and where a newly scanned file was taken.
struct CaptureInfo {
    qint64 createdAt = 0; // epoch milliseconds
    std::optional<double> lat;
    std::optional<double> lng;
};

// EXIF (photos and videos), else the movie header (videos), else the date in the name, else
// the modification time; a result more than a day in the future becomes 1 January 2000.
// A position of exactly (0, 0) is no position. Reads the file: call it off the Qt loop, or
// give `wholeFile` when its bytes are already in memory.
CaptureInfo captureInfoOf(const QString& path, const QString& mediaType, qint64 modifiedMs, qint64 nowMs,
                          const std::optional<QByteArray>& wholeFile = std::nullopt);

// Local midnight of 1 January 2000: the date given to files whose dates cannot be true.
qint64 implausibleDateReplacement();

} // namespace gavrello
