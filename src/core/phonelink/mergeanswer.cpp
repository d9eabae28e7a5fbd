#include "phonelink/mergeanswer.h"

#include "phonelink/sqljson.h"

#include <unordered_map>

namespace gavrello {

namespace {

using Json = nlohmann::ordered_json;

std::string text(const SqlRow& row, QStringView column)
{
    return row.text(column).value_or(QString()).toStdString();
}

Json copyObject(const SqlRow& row)
{
    Json copy = Json::object();
    copy["volume_id"] = toJson(row.value(u"volume_id"));
    copy["volume_label"] = text(row, u"volume_label");
    copy["path"] = text(row, u"path");
    copy["status"] = text(row, u"status");
    copy["device_id"] = toJson(row.value(u"device_id"));
    return copy;
}

// Every file's copy objects, already written out, by hash, in the order of the rows.
std::unordered_map<std::string, std::string> copiesByHash(const SqlRows& copies)
{
    std::unordered_map<std::string, std::string> byHash;
    for (const SqlRow& row : copies) {
        std::string& list = byHash[text(row, u"hash")];
        if (!list.empty())
            list += ',';
        list += copyObject(row).dump();
    }
    return byHash;
}

void appendPcFile(std::string& out, const SqlRow& row, const std::unordered_map<std::string, std::string>& copies)
{
    const std::string hash = text(row, u"id");
    Json file = Json::object();
    file["id"] = hash;
    file["name"] = text(row, u"name");
    file["lat"] = toJson(row.value(u"lat"));
    file["lng"] = toJson(row.value(u"lng"));
    file["media_type"] = text(row, u"media_type");
    file["modified_at"] = toJson(row.value(u"modified_at"));
    file["created_at"] = toJson(row.value(u"created_at"));
    file["size"] = row.integer(u"size").value_or(0);
    file["path"] = text(row, u"path");
    file["folder"] = text(row, u"folder");
    file["status"] = row.text(u"status").value_or(QStringLiteral("missing")).toStdString();
    file["copies"] = row.integer(u"copies").value_or(0);
    // The copies are written out already: the object is closed after them by hand.
    std::string object = file.dump();
    object.pop_back();
    out += object;
    out += R"(,"file_copies":[)";
    if (const auto found = copies.find(hash); found != copies.end())
        out += found->second;
    out += "]}";
}

template <typename Write>
void appendList(std::string& out, const SqlRows& rows, Write write)
{
    out += '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            out += ',';
        write(rows[i]);
    }
    out += ']';
}

qint64 utf16Length(const std::string& utf8)
{
    qint64 units = 0;
    for (const unsigned char byte : utf8) {
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1; // a four-byte sequence is a surrogate pair
    }
    return units;
}

} // namespace

MergeAnswer::Encoded MergeAnswer::encode() const
{
    const auto copies = copiesByHash(this->copies);
    std::string out;
    out += R"({"status":"ok","pc_files":)";
    appendList(out, pcFiles, [&](const SqlRow& row) { appendPcFile(out, row, copies); });
    out += R"(,"pc_tags":)";
    appendList(out, tags, [&](const SqlRow& row) {
        Json tag = Json::object();
        tag["file_id"] = text(row, u"file_id");
        tag["tag"] = text(row, u"tag");
        out += tag.dump();
    });
    out += R"(,"safe_ids":)";
    appendList(out, safeHashes, [&](const SqlRow& row) { out += Json(text(row, u"hash")).dump(); });
    out += R"(,"pending_deletions":)";
    appendList(out, pendingDeletions, [&](const SqlRow& row) { out += Json(text(row, u"hash")).dump(); });
    out += '}';
    const qint64 characters = utf16Length(out);
    return {QByteArray::fromStdString(out), characters};
}

} // namespace gavrello
