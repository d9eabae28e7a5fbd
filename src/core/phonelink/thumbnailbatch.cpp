#include "phonelink/thumbnailbatch.h"

#include "media/thumbcache.h"
#include "util/error.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace gavrello {

namespace {
constexpr qsizetype kMaxIdBytes = 0xff;
constexpr qsizetype kMaxThumbnailBytes = 0xffffff;
constexpr qsizetype kTypicalRecordBytes = 16 * 1024;
constexpr std::size_t kReserveForIds = 4096;
} // namespace

bool appendBatchRecord(QByteArray& records, const QByteArray& id, const QByteArray& jpeg)
{
    if (id.size() > kMaxIdBytes || jpeg.size() > kMaxThumbnailBytes)
        return false;
    const auto length = quint32(jpeg.size());
    records.append(char(id.size()));
    records.append(id);
    records.append(char((length >> 16) & 0xff));
    records.append(char((length >> 8) & 0xff));
    records.append(char(length & 0xff));
    records.append(jpeg);
    return true;
}

ThumbnailBatch buildThumbnailBatch(const QByteArray& body, const ThumbCache& cache)
{
    const auto ids = nlohmann::json::parse(body.constBegin(), body.constEnd());
    if (!ids.is_array())
        throw Error(QStringLiteral("il corpo non è una lista di id"));
    ThumbnailBatch batch;
    // Room for typical thumbnails up front: regrowing a buffer of megabytes costs more than
    // reading the files, and pages never written cost nothing.
    batch.records.reserve(qsizetype(std::min<std::size_t>(ids.size(), kReserveForIds)) * kTypicalRecordBytes);
    for (const auto& id : ids) {
        if (!id.is_string())
            throw Error(QStringLiteral("id non testuale nella lista"));
        ++batch.requested;
        const QByteArray idBytes = QByteArray::fromStdString(id.get<std::string>());
        // An id that cannot name a cache file (a path, say) has no thumbnail.
        const std::optional<QString> path = cache.pathOf(QString::fromUtf8(idBytes));
        if (!path)
            continue;
        QFile thumbnail(*path);
        if (thumbnail.open(QIODevice::ReadOnly) && appendBatchRecord(batch.records, idBytes, thumbnail.readAll()))
            ++batch.found;
    }
    return batch;
}

} // namespace gavrello
