#pragma once

#include "media/toolrunner.h"

#include <QString>

// The command lines of ffmpeg and ffprobe. Sources are always passed as absolute paths, so a
// file name can never be read as an option or a protocol.
namespace gavrello::mediacommands {

// Full-size JPEG of a HEIC/HEIF photo, on standard output.
ToolCommand heicFullSize(const QString& source);
// Thumbnails made on request, on standard output.
ToolCommand videoThumbnailOnRequest(const QString& source);
ToolCommand heicThumbnailOnRequest(const QString& source);
ToolCommand imageThumbnailOnRequest(const QString& source);
// Thumbnails made in advance, into a temporary JPEG.
ToolCommand videoThumbnailPregen(const QString& source, const QString& temporary);
ToolCommand imageThumbnailPregen(const QString& source, const QString& temporary);
ToolCommand heicThumbnailVisiblePins(const QString& source, const QString& temporary);
ToolCommand otherThumbnailVisiblePins(const QString& source, const QString& temporary);
// Container metadata of a video, as JSON.
ToolCommand videoMetadata(const QString& source);

} // namespace gavrello::mediacommands
