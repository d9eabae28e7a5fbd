/*
 * Builds the ffmpeg and ffprobe argument lists, each paired with the time limit of its run. The
 * full-size and on-request commands share toStandardOutput's MJPEG pipe options and end with
 * pipe:1, so their JPEG arrives on standard output. The pregeneration and visible-pin commands
 * instead write one JPEG into the given temporary path, overwriting it.
 */
#include "media/mediacommands.h"

#include <QFileInfo>

using namespace std::chrono_literals;

namespace gavrello::mediacommands {

namespace {

// Runs that had no limit of their own still end: a stuck decoder must not live forever.
constexpr auto kSafetyLimit = 60s;
// Fits the frame inside 200x200 and keeps its aspect ratio: a 4000x3000 photo becomes 200x150, and
// a 3000x4000 one becomes 150x200.
const QString kFitIn200 = QStringLiteral("scale=200:200:force_original_aspect_ratio=decrease");

// Resolved against the current folder; the file need not exist yet, as with a temporary that
// ffmpeg is about to create.
QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// Output options must come before the output name, so callers add pipe:1 only after this.
QStringList toStandardOutput(QStringList arguments)
{
    arguments << QStringLiteral("-f") << QStringLiteral("image2pipe") << QStringLiteral("-vcodec")
              << QStringLiteral("mjpeg");
    return arguments;
}

} // namespace

ToolCommand heicFullSize(const QString& source)
{
    QStringList arguments = toStandardOutput({QStringLiteral("-i"), absolute(source)});
    // -q:v 2 asks for a higher JPEG quality than the thumbnails' 5.
    arguments << QStringLiteral("-q:v") << QStringLiteral("2") << QStringLiteral("pipe:1");
    return {arguments, kSafetyLimit};
}

ToolCommand videoThumbnailOnRequest(const QString& source)
{
    // -ss 0 placed before -i seeks the input to its very start.
    QStringList arguments{QStringLiteral("-ss"), QStringLiteral("0"), QStringLiteral("-i"), absolute(source),
                          QStringLiteral("-vframes"), QStringLiteral("1"), QStringLiteral("-vf"), kFitIn200};
    arguments = toStandardOutput(arguments);
    arguments << QStringLiteral("pipe:1");
    return {arguments, 8s};
}

ToolCommand heicThumbnailOnRequest(const QString& source)
{
    // -update 1 lets the image muxer write a single picture, and -s sets the output to 200x200
    // outright instead of fitting inside it.
    QStringList arguments{QStringLiteral("-i"),      absolute(source),        QStringLiteral("-vframes"),
                          QStringLiteral("1"),       QStringLiteral("-update"), QStringLiteral("1"),
                          QStringLiteral("-s"),      QStringLiteral("200x200")};
    arguments = toStandardOutput(arguments);
    arguments << QStringLiteral("pipe:1");
    return {arguments, kSafetyLimit};
}

ToolCommand imageThumbnailOnRequest(const QString& source)
{
    QStringList arguments{QStringLiteral("-i"), absolute(source), QStringLiteral("-vframes"), QStringLiteral("1"),
                          QStringLiteral("-vf"), kFitIn200};
    arguments = toStandardOutput(arguments);
    arguments << QStringLiteral("pipe:1");
    return {arguments, kSafetyLimit};
}

ToolCommand videoThumbnailPregen(const QString& source, const QString& temporary)
{
    // -y overwrites a leftover temporary of the same name instead of stopping to ask.
    return {{QStringLiteral("-y"), QStringLiteral("-i"), absolute(source), QStringLiteral("-vframes"),
             QStringLiteral("1"), QStringLiteral("-vf"), kFitIn200, QStringLiteral("-q:v"), QStringLiteral("5"),
             absolute(temporary)},
            30s};
}

ToolCommand imageThumbnailPregen(const QString& source, const QString& temporary)
{
    // Width 200, with the height following the aspect ratio and kept even by -2, so a portrait
    // photo comes out taller than 200.
    return {{QStringLiteral("-y"), QStringLiteral("-i"), absolute(source), QStringLiteral("-vframes"),
             QStringLiteral("1"), QStringLiteral("-vf"),
             QStringLiteral("scale=200:-2:force_original_aspect_ratio=decrease"), QStringLiteral("-q:v"),
             QStringLiteral("5"), absolute(temporary)},
            30s};
}

ToolCommand heicThumbnailVisiblePins(const QString& source, const QString& temporary)
{
    return {{QStringLiteral("-y"), QStringLiteral("-i"), absolute(source), QStringLiteral("-vframes"),
             QStringLiteral("1"), QStringLiteral("-update"), QStringLiteral("1"), QStringLiteral("-s"),
             QStringLiteral("200x200"), QStringLiteral("-q:v"), QStringLiteral("5"), absolute(temporary)},
            10s};
}

ToolCommand otherThumbnailVisiblePins(const QString& source, const QString& temporary)
{
    return {{QStringLiteral("-y"), QStringLiteral("-i"), absolute(source), QStringLiteral("-vframes"),
             QStringLiteral("1"), QStringLiteral("-vf"), kFitIn200, QStringLiteral("-q:v"), QStringLiteral("5"),
             absolute(temporary)},
            10s};
}

ToolCommand videoMetadata(const QString& source)
{
    // -v quiet silences ffprobe's log, and -show_format prints only the container section, as JSON
    // on standard output.
    return {{QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-print_format"), QStringLiteral("json"),
             QStringLiteral("-show_format"), absolute(source)},
            10s};
}

} // namespace gavrello::mediacommands
