#include "phonelink/mergerequest.h"

#include "catalogue/queries.h"
#include "phonelink/jsonfields.h"
#include "util/error.h"

namespace gavrello {

namespace {

using namespace jsonfields;

const nlohmann::json& objectEntry(const nlohmann::json& entry, const char* list)
{
    if (!entry.is_object())
        throw Error(QStringLiteral("voce di \"%1\" non valida").arg(QLatin1String(list)));
    return entry;
}

MergeFile fileOf(const nlohmann::json& object, const QString& deviceId)
{
    MergeFile file;
    queries::MappedFileRecord& content = file.content;
    content.hash = requiredText(object, "id");
    content.name = optionalText(object, "name").value_or(QString());
    content.size = optionalInteger(object, "size");
    content.createdAt = optionalInteger(object, "created_at");
    content.lat = optionalNumber(object, "lat");
    content.lng = optionalNumber(object, "lng");
    content.mediaType = optionalText(object, "media_type").value_or(queries::kPhoto);
    content.ownerDeviceId = deviceId;
    file.path = optionalText(object, "path").value_or(QString());
    file.folder = optionalText(object, "folder").value_or(QString());
    return file;
}

QStringList hashes(const nlohmann::json& root, const char* key)
{
    QStringList list;
    for (const nlohmann::json& entry : array(root, key, false)) {
        if (!entry.is_string())
            throw Error(QStringLiteral("voce di \"%1\" non valida").arg(QLatin1String(key)));
        list << QString::fromStdString(entry.get_ref<const std::string&>());
    }
    return list;
}

} // namespace

MergeRequest MergeRequest::parse(const QByteArray& body)
{
    const nlohmann::json root = parseObject(body.constData(), body.constData() + body.size());
    MergeRequest request;
    request.deviceId = optionalText(root, "device_id").value_or(QString());
    const nlohmann::json& files = array(root, "files", true);
    request.files.reserve(files.size());
    for (const nlohmann::json& entry : files)
        request.files.push_back(fileOf(objectEntry(entry, "files"), request.deviceId));
    for (const nlohmann::json& entry : array(root, "tags", false)) {
        const nlohmann::json& tag = objectEntry(entry, "tags");
        request.tags.push_back({requiredText(tag, "file_id"), requiredText(tag, "tag")});
    }
    request.isLast = optionalBool(root, "is_last").value_or(true);
    request.lastSyncTs = optionalInteger(root, "last_sync_ts").value_or(0);
    request.deletedIds = hashes(root, "deleted_ids");
    request.deletedEverywhereIds = hashes(root, "deleted_everywhere_ids");
    return request;
}

} // namespace gavrello
