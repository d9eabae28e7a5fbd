#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace gavrello {

// One request of the upload channel: the command, the credentials, and the whole object for
// the command's own fields.
struct UploadRequest {
    QString command;
    QString deviceId; // "android" when absent: a name no pairing hands out
    std::optional<QString> token;
    nlohmann::json body;

    // Throws Error on bytes that are not a UTF-8 JSON object, or on credentials of the wrong type.
    static UploadRequest parse(const QByteArray& bytes);

    // Moves the Base64 text of "bytes" out of the body (it is the bulk of the request).
    std::string takeBytes();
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
QByteArray decodeBase64(const std::string& text);

} // namespace gavrello
