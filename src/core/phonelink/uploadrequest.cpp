#include "phonelink/uploadrequest.h"

#include "catalogue/queries.h"
#include "phonelink/jsonfields.h"
#include "util/error.h"

#include <cmath>

namespace gavrello {

namespace {
// Far beyond any phone's files; it keeps index × size well inside 64 bits.
constexpr qint64 kMaxChunkSize = qint64(1) << 32;
constexpr qint64 kMaxChunks = qint64(1) << 24;
} // namespace

UploadRequest UploadRequest::parse(const QByteArray& bytes)
{
    UploadRequest request;
    request.body = jsonfields::parseObject(bytes.constData(), bytes.constData() + bytes.size());
    request.command = jsonfields::optionalText(request.body, "command").value_or(QString());
    request.deviceId = jsonfields::optionalText(request.body, "device_id").value_or(queries::kDefaultPhoneDeviceId);
    request.token = jsonfields::optionalText(request.body, "token");
    return request;
}

std::string UploadRequest::takeBytes()
{
    const auto it = body.find("bytes");
    if (it == body.end() || !it->is_string())
        throw Error(QStringLiteral("\"bytes\" mancante"));
    return std::move(it->get_ref<std::string&>());
}

UploadedFile UploadedFile::from(const nlohmann::json& body, Id id)
{
    const auto described = body.find("file");
    if (described == body.end() || !described->is_object())
        throw Error(QStringLiteral("\"file\" mancante"));
    const nlohmann::json& object = *described;
    UploadedFile file;
    file.id = id == Id::Required ? jsonfields::requiredText(object, "id")
                                 : jsonfields::optionalText(object, "id").value_or(QString());
    file.name = jsonfields::requiredText(object, "name");
    file.size = jsonfields::optionalInteger(object, "size");
    file.mediaType = jsonfields::requiredText(object, "mediaType");
    file.folder = jsonfields::optionalText(object, "folder").value_or(QString());
    file.isVideoRoot = jsonfields::optionalBool(object, "isVideoRoot").value_or(false);
    file.createdAt = jsonfields::optionalInteger(object, "created_at").value_or(0);
    file.lat = jsonfields::optionalNumber(object, "lat");
    file.lng = jsonfields::optionalNumber(object, "lng");
    return file;
}

ChunkPosition ChunkPosition::from(const nlohmann::json& body)
{
    ChunkPosition chunk;
    chunk.index = jsonfields::requiredInteger(body, "chunk_index");
    chunk.total = jsonfields::requiredInteger(body, "total_chunks");
    // "a number": a phone may write it as 16777216.0.
    const std::optional<double> size = jsonfields::optionalNumber(body, "chunk_size");
    if (size && (*size != std::floor(*size) || *size < 1 || *size > double(kMaxChunkSize)))
        throw Error(QStringLiteral("\"chunk_size\" non valido"));
    if (size)
        chunk.chunkSize = qint64(*size);
    if (chunk.total < 1 || chunk.total > kMaxChunks || chunk.index < 0 || chunk.index >= chunk.total)
        throw Error(QStringLiteral("blocco %1 di %2 non valido").arg(chunk.index).arg(chunk.total));
    return chunk;
}

QByteArray decodeBase64(const std::string& text)
{
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw Error(QStringLiteral("Base64 non valido"));
    return std::move(*decoded);
}

} // namespace gavrello
