#pragma once

#include <QImage>
#include <QQuickImageProvider>

namespace gavrello {

// The QR code of `text` (byte mode, UTF-8): dark modules on white with the standard quiet zone
// of four modules, each module `scale` pixels wide. A null image when the text does not fit.
QImage renderQrCode(const QString& text, int scale);

// "image://qr/{percent-encoded text}" in QML.
class QrImageProvider : public QQuickImageProvider {
public:
    QrImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    {
    }

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace gavrello
