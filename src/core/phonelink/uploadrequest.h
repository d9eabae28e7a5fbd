#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace gavrello {

// The Base64 text of a request's "bytes". Where it could, it stays inside the request's own
// bytes (`storage` keeps them): a chunk's text is 22 MB, and copying it costs as much as
// decoding it.
struct Base64Text {
    QByteArray storage;
    std::string_view text;
};

// One request of the upload channel: the command, the credentials, and the whole object for
// the command's own fields.
struct UploadRequest {
    QString command;
    QString deviceId; // "android" when absent: a name no pairing hands out
    std::optional<QString> token;
    nlohmann::json body;

    // Throws Error on bytes that are not a UTF-8 JSON object, or on credentials of the wrong type.
    static UploadRequest parse(QByteArray bytes);

    // Moves the Base64 text of "bytes" out of the request (it is the bulk of it); throws Error
    // when there is none.
    Base64Text takeBytes();

private:
    // "bytes", taken out of the request before the rest was parsed.
    std::optional<Base64Text> m_bytes;
};

// The description ("file") of a file the phone sends.
struct UploadedFile {
    QString id;
    QString name;
    std::optional<qint64> size;
    QString mediaType;
    QString folder;
    bool isVideoRoot = false;
    qint64 createdAt = 0; // 0 or less: unknown
    std::optional<double> lat;
    std::optional<double> lng;

    enum class Id { Required, Optional };
    // Throws Error when "file" or one of its required fields is missing or of the wrong type.
    static UploadedFile from(const nlohmann::json& body, Id id);

    bool hasPosition() const { return lat && lng; }
};

// Where one chunk of a chunked upload goes.
struct ChunkPosition {
    static constexpr qint64 kDefaultChunkSize = 16 * 1024 * 1024;

    qint64 index = 0;
    qint64 total = 0;
    qint64 chunkSize = kDefaultChunkSize;

    // Throws Error on missing or impossible numbers.
    static ChunkPosition from(const nlohmann::json& body);

    bool isLast() const { return index + 1 == total; }
    qint64 offset() const { return index * chunkSize; }
};

// Standard Base64, strictly: any other character or bad padding throws Error.
QByteArray decodeBase64(std::string_view text);

} // namespace gavrello
