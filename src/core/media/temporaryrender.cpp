/*
 * Runs an ffmpeg command that renders into a temporary file, reports its exit code and the file's
 * size, and moves a good result into the thumbnail cache.
 */
#include "media/temporaryrender.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace gavrello {

QCoro::Task<TemporaryRender> renderToTemporary(QString ffmpeg, ToolCommand command, QString temporary)
{
    const ToolRun run = co_await runTool(ffmpeg, command);
    const QFileInfo file(temporary);
    // Reports -1 only when the file is missing; an empty file reports 0.
    co_return TemporaryRender{run.exitCode, file.exists() ? file.size() : -1};
}

bool copyIntoCache(const QString& temporary, const QString& cachePath)
{
    QFile source(temporary);
    bool written = false;
    if (source.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = source.readAll();
        // Readers never see half a thumbnail.
        QSaveFile cache(cachePath);
        // Empty bytes give false without opening the cache file, so an existing thumbnail stays;
        // QSaveFile replaces cachePath only on commit.
        written = !bytes.isEmpty() && cache.open(QIODevice::WriteOnly) && cache.write(bytes) == bytes.size()
            && cache.commit();
        source.close();
    }
    QFile::remove(temporary);
    return written;
}

} // namespace gavrello
