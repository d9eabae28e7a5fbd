/*
 * Looks up the ffmpeg and ffprobe executables through one shared find, keeping each found path in
 * its own member.
 */
#include "media/mediatools.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace gavrello {

MediaTools::MediaTools(QString programFolder)
    : m_programFolder(std::move(programFolder))
{
}

std::optional<QString> MediaTools::findFfmpeg()
{
    return find(QStringLiteral("ffmpeg"), m_ffmpeg);
}

std::optional<QString> MediaTools::findFfprobe()
{
    return find(QStringLiteral("ffprobe"), m_ffprobe);
}

std::optional<QString> MediaTools::find(const QString& name, std::optional<QString>& remembered)
{
    if (remembered)
        return remembered;
    // The copy beside the program wins over the PATH, but only if it is a regular file with
    // execute permission.
    const QFileInfo beside(m_programFolder + QLatin1Char('/') + name);
    if (beside.isFile() && beside.isExecutable())
        remembered = beside.absoluteFilePath();
    else if (const QString onPath = QStandardPaths::findExecutable(name); !onPath.isEmpty())
        remembered = onPath;
    return remembered;
}

} // namespace gavrello
