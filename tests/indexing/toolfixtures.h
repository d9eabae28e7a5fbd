#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

// Fixtures made by the real tools at test time (installed by scripts/setup).
namespace gavrello::test {

inline bool toolsPresent()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty();
}

// Runs a tool and returns its standard output; a failure fails the test that asked.
inline QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60'000);
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
        << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

inline void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// A tiny image in the format of the file's extension (jpg, png, webp).
inline void makeImage(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v",
                                       "1", path});
}

// Tags written with exiftool, e.g. "-DateTimeOriginal=2023:05:14 10:15:00".
inline void writeTags(const QString& path, const QStringList& tags)
{
    runTool(QStringLiteral("exiftool"), QStringList{"-q", "-overwrite_original"} + tags + QStringList{path});
}

// A short movie; `creationTime` (ISO, UTC) goes into its movie header, else the header says 0.
inline void makeMovie(const QString& path, const QString& creationTime = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=16x16", "-t", "0.1"};
    if (!creationTime.isEmpty())
        arguments << "-metadata" << "creation_time=" + creationTime;
    runTool(QStringLiteral("ffmpeg"), arguments << path);
}

} // namespace gavrello::test
