/*
 * Draws QR codes with libqrencode into RGB images and serves them to QML, which passes the text
 * percent-encoded as the image id. The provider renders once at one pixel per module to learn the
 * size, then again at the largest whole scale that fits the requested width.
 */
#include "qrimageprovider.h"

#include <QUrl>

#include <qrencode.h>

#include <memory>

namespace gavrello {

namespace {
constexpr int kQuietZone = 4;
} // namespace

QImage renderQrCode(const QString& text, int scale)
{
    const QByteArray bytes = text.toUtf8();
    // The smart pointer frees the encoder's result on every return path; version 0 lets the
    // encoder pick the smallest symbol, at error-correction level M.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || scale < 1)
        return {};
    // A 25-module code at scale 4 gives 33 modules across, a 132-pixel square.
    const int modules = code->width + 2 * kQuietZone;
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Bit 0 of each byte is the module's colour: 1 is dark.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < scale; ++dy) {
                // Each dark module fills scale pixels on each of scale rows, offset by the quiet
                // zone.
                auto* line = reinterpret_cast<QRgb*>(image.scanLine((y + kQuietZone) * scale + dy));
                std::fill_n(line + (x + kQuietZone) * scale, scale, qRgb(0, 0, 0));
            }
        }
    }
    return image;
}

QImage QrImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QString text = QUrl::fromPercentEncoding(id.toUtf8());
    // Whole pixels per module keep the code sharp; the view scales the result to its size.
    const int wanted = requestedSize.isValid() ? requestedSize.width() : 400;
    QImage probe = renderQrCode(text, 1);
    if (probe.isNull())
        return probe;
    // A 25-module code probes at 33 pixels; for 400 requested the scale is 400 / 33 = 12, a
    // 396-pixel image.
    QImage image = renderQrCode(text, std::max(1, wanted / probe.width()));
    if (size)
        *size = image.size();
    return image;
}

} // namespace gavrello
