#pragma once

#include "util/error.h"

#include <QString>

namespace gavrello {

// A file that could not be read for hashing.
class ReadError : public Error {
public:
    using Error::Error;
};

// The identity hash of a content: SHA-256 over the whole file when it is at most 128 KiB, else
// over its first and last 64 KiB, followed by the decimal `size`; the first 20 lower-case hex
// digits. The phone computes the same value, so this must not change by a single bit.
// `size` is the size the caller read just before; it picks the mode and is part of the input.
// Blocking disk work: call it off the Qt loop. Throws ReadError.
QString quickHash(const QString& path, qint64 size);

// The two halves of quickHash, for a caller that wants the bytes too (a scan reads a small
// file once for its hash and its metadata): the bytes hashed before the size — the whole file
// up to 128 KiB, else its first and last 64 KiB — and the hash over them.
QByteArray readQuickHashInput(const QString& path, qint64 size);
QString quickHashOf(QByteArray input, qint64 size);

// Files up to this size are hashed, and read, whole.
inline constexpr qint64 kQuickHashWholeFileLimit = 128 * 1024;

} // namespace gavrello
