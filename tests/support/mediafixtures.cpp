/*
 * Builds small, real media files for tests by running ffmpeg on its lavfi test-pattern source.
 * runProgram is the shared launcher: it reports any failure through ADD_FAILURE, so the test is
 * marked failed but keeps running with empty output. makeHeic goes through a temporary JPEG made
 * by makeImage, hands it to writeHeic and deletes it afterwards.
 */
#include "support/mediafixtures.h"

#include "support/heicwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace gavrello::test {

QByteArray runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // It waits up to 60 seconds; a timeout, a crash or a non-zero exit code all count as failure
    // and give an empty array.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

void makeImage(const QString& path, QSize size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString source = QStringLiteral("testsrc2=size=%1x%2").arg(size.width()).arg(size.height());
    // -y overwrites an existing file, and -frames:v 1 keeps a single frame of the pattern, so the
    // output is a still picture.
    QStringList arguments{"-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "1"};
    // Scanners write RGB TIFFs; ffmpeg's default would be a subsampled one.
    if (path.endsWith(".tiff") || path.endsWith(".tif"))
        arguments << "-pix_fmt" << "rgb24";
    arguments << path;
    runProgram("ffmpeg", arguments);
}

bool makeHeic(const QString& path, QSize size)
{
    // The JPEG sits next to the target, so shot.heic uses shot.heic.source.jpg and needs no
    // separate temporary folder.
    const QString jpeg = path + QStringLiteral(".source.jpg");
    makeImage(jpeg, size);
    const bool made = writeHeic(jpeg.toStdString(), path.toStdString());
    QFile::remove(jpeg);
    // Success needs both writeHeic's result and a non-empty file at the target.
    return made && QFileInfo(path).size() > 0;
}

void makeVideo(const QString& path, const QStringList& extraArguments)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Ten frames of 320 by 240: rate 10 for the one second that -t sets.
    QStringList arguments{"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10",
                          "-t", "1", "-pix_fmt", "yuv420p"};
    arguments << extraArguments << path;
    runProgram("ffmpeg", arguments);
}

} // namespace gavrello::test
