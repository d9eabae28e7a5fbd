#pragma once

#include <QByteArray>
#include <QString>

namespace gavrello {

// The disk side of the upload channel: blocking file work, run off the event loop. A received
// file is written next to its target first and only then given its name, so a failed write
// never leaves a half file under a real name, and a different file already at the target is
// never overwritten: the upload takes the first free "name (n).ext" instead. Failures throw
// Error.
class UploadStorage {
public:
    // A chunked upload's file while its chunks arrive.
    static QString temporaryPathFor(const QString& target) { return target + QStringLiteral(".tmp"); }

    // Stores `bytes` as `target` (its folders made as needed), dated `createdAt` when above 0.
    // Returns the path it was stored at.
    static QString storeWhole(const QString& target, const QByteArray& bytes, qint64 createdAt);

    // Writes one chunk at `offset` of the temporary file of a `size`-byte upload, creating it
    // (and its folders) at its full length when it is the first chunk to arrive.
    static void writeChunk(const QString& temporary, qint64 size, qint64 offset, const QByteArray& bytes);

    // Cuts the temporary file to `size` (an older upload of the same name may have left it
    // longer), dates it and gives it its name. Returns the path it was stored at.
    static QString completeChunked(const QString& temporary, const QString& target, qint64 size, qint64 createdAt);

private:
    static QString place(const QString& temporary, const QString& target);
};

} // namespace gavrello
