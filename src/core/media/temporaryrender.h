#pragma once

#include "media/toolrunner.h"

#include <QCoroTask>
#include <QString>

namespace gavrello {

// An ffmpeg run that writes its JPEG into a temporary file, which then becomes a cache file.
struct TemporaryRender {
    int exitCode = -1;
    qint64 size = -1; // -1 when ffmpeg left no file

    bool succeeded() const { return exitCode == 0 && size > 0; }
};

QCoro::Task<TemporaryRender> renderToTemporary(QString ffmpeg, ToolCommand command, QString temporary);

// Writes the temporary file's bytes to the cache file; the temporary file is deleted either way.
bool copyIntoCache(const QString& temporary, const QString& cachePath);

} // namespace gavrello
