/*
 * Turns the body of a merge request into a MergeRequest. The "files" list is consumed while the
 * JSON is parsed: a callback turns each object of the top-level "files" array into a MergeFile and
 * then drops it from the tree. What stays in that array afterwards is not an object, and it makes
 * the parse fail. The other keys are read from the remaining tree, with defaults for absent ones.
 * Each file then gets the request's device id as its owner.
 */
#include "phonelink/mergerequest.h"

#include "catalogue/queries.h"
#include "phonelink/jsonfields.h"
#include "util/error.h"

namespace gavrello {

namespace {

using namespace jsonfields;

// Returns the entry unchanged when it is an object; otherwise throws, naming the list it came
// from.
const nlohmann::json& objectEntry(const nlohmann::json& entry, const char* list)
{
    if (!entry.is_object())
        throw Error(QStringLiteral("voce di \"%1\" non valida").arg(QLatin1String(list)));
    return entry;
}

// Only "id" is required. Name, path and folder become empty when absent, and the media type falls
// back to queries::kPhoto.
MergeFile fileOf(const nlohmann::json& object)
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
    file.path = optionalText(object, "path").value_or(QString());
    file.folder = optionalText(object, "folder").value_or(QString());
    return file;
}

// Every entry must be a JSON string; a number or object anywhere in the list throws, naming the
// key.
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
    using Event = nlohmann::json::parse_event_t;
    MergeRequest request;
    // Each file becomes its record as soon as it is read and leaves the tree: a tree of tens of
    // thousands of objects costs more than the records made from it.
    std::string topKey;
    bool inFiles = false;
    // At depth 1 a key is remembered, and the start or end of an array switches inFiles on only
    // for "files". Each object that closes at depth 2 inside it becomes a record, and false tells
    // the parser to drop it. For {"files":[{"id":"a"},7]}, file "a" is taken and 7 stays behind
    // for the check below.
    const auto takeFiles = [&](int depth, Event event, nlohmann::json& parsed) {
        if (depth == 1 && event == Event::key) {
            topKey = parsed.get<std::string>();
            if (topKey == "files")
                request.files.clear(); // a repeated key: the last one counts
        } else if (depth == 1 && (event == Event::array_start || event == Event::array_end)) {
            inFiles = event == Event::array_start && topKey == "files";
        } else if (depth == 2 && inFiles && event == Event::object_end) {
            request.files.push_back(fileOf(parsed));
            return false;
        }
        return true;
    };
    const nlohmann::json root = parseObject(body.constData(), body.constData() + body.size(), takeFiles);
    // An absent "device_id" gives an empty device id.
    request.deviceId = optionalText(root, "device_id").value_or(QString());
    // What is left in "files" is no object.
    for (const nlohmann::json& entry : array(root, "files", true))
        objectEntry(entry, "files");
    // The owner is set only after the whole body is parsed, because "device_id" may come after
    // "files" in the text.
    for (MergeFile& file : request.files)
        file.content.ownerDeviceId = request.deviceId;
    for (const nlohmann::json& entry : array(root, "tags", false)) {
        const nlohmann::json& tag = objectEntry(entry, "tags");
        request.tags.push_back({requiredText(tag, "file_id"), requiredText(tag, "tag")});
    }
    // Without "is_last" a request counts as the last one, so a single request is a whole cycle and
    // gets the catalogue back.
    request.isLast = optionalBool(root, "is_last").value_or(true);
    request.lastSyncTs = optionalInteger(root, "last_sync_ts").value_or(0);
    request.deletedIds = hashes(root, "deleted_ids");
    request.deletedEverywhereIds = hashes(root, "deleted_everywhere_ids");
    return request;
}

} // namespace gavrello
