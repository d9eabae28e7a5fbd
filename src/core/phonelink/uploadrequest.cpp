/*
 * Turns the raw JSON of one upload request into its parts. parse() lifts the top-level "bytes"
 * string out of the text, parses the rest into the body and reads command, device id and token.
 * takeBytes() later hands that Base64 text over once. UploadedFile::from and ChunkPosition::from
 * read the file description and the chunk position from the body. decodeBase64() turns the text
 * into bytes after strict checks.
 */
#include "phonelink/uploadrequest.h"

#include "catalogue/queries.h"
#include "phonelink/jsonfields.h"
#include "phonelink/jsonlift.h"
#include "util/error.h"
#include "util/largebuffer.h"

#include <openssl/evp.h>

#include <cmath>
#include <limits>

namespace gavrello {

namespace {
// Far beyond any phone's files; it keeps index × size well inside 64 bits.
constexpr qint64 kMaxChunkSize = qint64(1) << 32;
// With kMaxChunkSize: 2^24 chunks × 2^32 bytes is 2^56, well below the 2^63 limit of qint64.
constexpr qint64 kMaxChunks = qint64(1) << 24;
} // namespace

UploadRequest UploadRequest::parse(QByteArray bytes)
{
    UploadRequest request;
    jsonfields::Lifted lifted =
        jsonfields::liftTopLevelString(std::string_view(bytes.constData(), std::size_t(bytes.size())), "bytes");
    request.body = jsonfields::parseObject(lifted.rest.data(), lifted.rest.data() + lifted.rest.size());
    // When the string needed unescaping, its unescaped copy is kept. Otherwise the whole buffer is
    // moved into the request along with the view lifted.written.
    if (lifted.unescaped) {
        const QByteArray& text = *lifted.unescaped;
        request.m_bytes = Base64Text{text, std::string_view(text.constData(), std::size_t(text.size()))};
    } else if (lifted.found) {
        request.m_bytes = Base64Text{std::move(bytes), lifted.written};
    }
    request.command = jsonfields::optionalText(request.body, "command").value_or(QString());
    // A missing device_id falls back to the default phone id. A missing token stays absent, which
    // isValid() refuses.
    request.deviceId = jsonfields::optionalText(request.body, "device_id").value_or(queries::kDefaultPhoneDeviceId);
    request.token = jsonfields::optionalText(request.body, "token");
    return request;
}

Base64Text UploadRequest::takeBytes()
{
    // exchange empties m_bytes, so a second call falls through to the body.
    if (m_bytes)
        return *std::exchange(m_bytes, std::nullopt);
    const auto it = body.find("bytes");
    if (it == body.end() || !it->is_string())
        throw Error(QStringLiteral("\"bytes\" mancante"));
    const QByteArray text = QByteArray::fromStdString(it->get_ref<const std::string&>());
    *it = nullptr;
    return {text, std::string_view(text.constData(), std::size_t(text.size()))};
}

UploadedFile UploadedFile::from(const nlohmann::json& body, Id id)
{
    const auto described = body.find("file");
    if (described == body.end() || !described->is_object())
        throw Error(QStringLiteral("\"file\" mancante"));
    const nlohmann::json& object = *described;
    UploadedFile file;
    // With Id::Required a missing id is an error; otherwise it reads as empty.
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
    // For example, 16777216.0 passes and becomes 16777216, while 1.5, 0 and 2^32 + 1 are refused.
    if (size && (*size != std::floor(*size) || *size < 1 || *size > double(kMaxChunkSize)))
        throw Error(QStringLiteral("\"chunk_size\" non valido"));
    if (size)
        chunk.chunkSize = qint64(*size);
    // The index must lie in [0, total): index 3 of total 3 is refused.
    if (chunk.total < 1 || chunk.total > kMaxChunks || chunk.index < 0 || chunk.index >= chunk.total)
        throw Error(QStringLiteral("blocco %1 di %2 non valido").arg(chunk.index).arg(chunk.total));
    return chunk;
}

QByteArray decodeBase64(std::string_view text)
{
    // OpenSSL's decoder is several times faster than Qt's, which matters for 22 MB chunks. It
    // forgives blanks around the text and leaves the padding as zero bytes: both are handled here.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
    // Blanks at either end are refused here, since the decoder would accept them.
    const bool blankEnd = !text.empty() && (isBlank(text.front()) || isBlank(text.back()));
    // Padding only at the very end: "x===" or "xx==xxxx" must not decode to zero bytes.
    const std::size_t pad = text.find('=');
    // A first '=' at size − 1 is fine, and at size − 2 it needs a second '=' after it. Anything
    // earlier is stray: "xx==xxxx" has it at 2, and 2 + 2 < 8.
    const bool strayPadding =
        pad != std::string_view::npos && (pad + 2 < text.size() || (pad + 2 == text.size() && text.back() != '='));
    if (text.size() % 4 != 0 || text.size() > std::size_t(std::numeric_limits<int>::max()) || blankEnd
        || strayPadding)
        throw Error(QStringLiteral("Base64 non valido"));
    // Every 4 characters decode to at most 3 bytes.
    QByteArray decoded = largeBuffer(qsizetype(text.size() / 4 * 3));
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (length < 0)
        throw Error(QStringLiteral("Base64 non valido"));
    // The decoder's length counts each '=' as a zero byte. For example, 8 characters ending in
    // "==" give length 6, cut here to 4.
    const std::size_t padding = text.size() >= 2 ? std::size_t(text.end()[-1] == '=') + (text.end()[-2] == '=') : 0;
    decoded.truncate(length - qsizetype(padding));
    return decoded;
}

} // namespace gavrello
