#pragma once

#include <QByteArray>

namespace gavrello {

// Buffers of many megabytes (upload requests, the files decoded from them) are backed by huge
// pages where the system allows it. Every fresh 4 KiB page costs a fault, and on a virtual
// machine a fault can cost a trip to the host: a 22 MB request spent longer faulting in its
// pages than receiving and decrypting them.

// `size` bytes, uninitialised.
QByteArray largeBuffer(qsizetype size);
// Room for `capacity` bytes in `bytes` without moving it again; its content is kept.
void reserveLarge(QByteArray& bytes, qsizetype capacity);

} // namespace gavrello
