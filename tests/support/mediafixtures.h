#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

namespace gavrello::test {

// Media files made at test time by ffmpeg, small and real.

// A picture of `size` in the format its extension names (jpg, png, webp, tiff…).
void makeImage(const QString& path, QSize size);
// A HEIC photo of `size` (through libvips and libheif); false when this machine has no HEVC
// encoder for it.
bool makeHeic(const QString& path, QSize size);
// A one-second video; `extraArguments` go before the output (for example metadata).
void makeVideo(const QString& path, const QStringList& extraArguments = {});
// Runs a program and returns its standard output; fails the test when it exits non-zero.
QByteArray runProgram(const QString& program, const QStringList& arguments);

} // namespace gavrello::test
