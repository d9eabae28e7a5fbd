#pragma once

#include <QByteArray>

namespace gavrello {

class ThumbCache;

// The binary answer of thumbnails_batch: for each requested id whose thumbnail is cached, in
// request order, one record — id length (1 byte), id (UTF-8), thumbnail length (3 bytes,
// big-endian), the JPEG as stored. No header, no count, no padding.
struct ThumbnailBatch {
    QByteArray records;
    int requested = 0;
    int found = 0;
};

// Appends one record; false, with nothing appended, when the id or the JPEG is too long for
// its length field.
bool appendBatchRecord(QByteArray& records, const QByteArray& id, const QByteArray& jpeg);

// The batch for a request body (a JSON array of ids). Reads only what the cache holds and
// makes nothing; safe on any thread. Throws when the body is not an array of texts.
ThumbnailBatch buildThumbnailBatch(const QByteArray& body, const ThumbCache& cache);

} // namespace gavrello
