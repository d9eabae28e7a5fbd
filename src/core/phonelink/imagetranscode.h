#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace gavrello {

// The picture in `path` as a JPEG of quality 90: decoded whatever its format (told by its
// content, not its name) and turned upright by its EXIF orientation, which the new file no
// longer carries. None when it cannot be decoded. Runs on any thread.
std::optional<QByteArray> reencodeAsJpeg(const QString& path);

} // namespace gavrello
