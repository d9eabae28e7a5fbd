/*
 * Decodes a picture file with QImageReader and re-encodes it in memory through a QBuffer wrapping
 * the returned array.
 */
#include "phonelink/imagetranscode.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace gavrello {

namespace {
constexpr int kJpegQuality = 90;
} // namespace

std::optional<QByteArray> reencodeAsJpeg(const QString& path)
{
    QImageReader reader(path);
    // Sniffing the content lets a misnamed file still decode; auto-transform rotates the pixels by
    // the EXIF orientation.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    // A failed write yields none rather than a partial buffer.
    if (!writer.write(image))
        return std::nullopt;
    return jpeg;
}

} // namespace gavrello
