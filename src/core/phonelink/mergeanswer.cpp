#include "phonelink/mergeanswer.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gavrello {

namespace {

// The answer is written straight out: a JSON object per row made and dumped by the library
// costs a second for a catalogue of 100,000 files.
void appendString(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendText(std::string& out, const SqlRow& row, QStringView column)
{
    appendString(out, row.text(column).value_or(QString()).toStdString());
}

// NULL, a number or a text, as the catalogue holds it.
void appendValue(std::string& out, const SqlValue& value)
{
    std::visit(
        [&out](const auto& stored) {
            using T = std::decay_t<decltype(stored)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                out += "null";
            else if constexpr (std::is_same_v<T, qint64>)
                out += std::to_string(stored);
            else if constexpr (std::is_same_v<T, double>)
                out += nlohmann::json(stored).dump();
            else if constexpr (std::is_same_v<T, QString>)
                appendString(out, stored.toStdString());
            else
                appendString(out, stored.toBase64().toStdString());
        },
        value.storage());
}

void appendKey(std::string& out, const char* key)
{
    out += '"';
    out += key;
    out += "\":";
}

// Every file's copy objects, already written out, by hash, in the order of the rows.
std::unordered_map<std::string, std::string> copiesByHash(const SqlRows& copies)
{
    std::unordered_map<std::string, std::string> byHash;
    for (const SqlRow& row : copies) {
        std::string& list = byHash[row.text(u"hash").value_or(QString()).toStdString()];
        if (!list.empty())
            list += ',';
        appendKey(list.append("{"), "volume_id");
        appendValue(list, row.value(u"volume_id"));
        appendKey(list.append(","), "volume_label");
        appendText(list, row, u"volume_label");
        appendKey(list.append(","), "path");
        appendText(list, row, u"path");
        appendKey(list.append(","), "status");
        appendText(list, row, u"status");
        appendKey(list.append(","), "device_id");
        appendValue(list, row.value(u"device_id"));
        list += '}';
    }
    return byHash;
}

void appendPcFile(std::string& out, const SqlRow& row, const std::unordered_map<std::string, std::string>& copies)
{
    const std::string hash = row.text(u"id").value_or(QString()).toStdString();
    appendKey(out.append("{"), "id");
    appendString(out, hash);
    appendKey(out.append(","), "name");
    appendText(out, row, u"name");
    appendKey(out.append(","), "lat");
    appendValue(out, row.value(u"lat"));
    appendKey(out.append(","), "lng");
    appendValue(out, row.value(u"lng"));
    appendKey(out.append(","), "media_type");
    appendText(out, row, u"media_type");
    appendKey(out.append(","), "modified_at");
    appendValue(out, row.value(u"modified_at"));
    appendKey(out.append(","), "created_at");
    appendValue(out, row.value(u"created_at"));
    appendKey(out.append(","), "size");
    out += std::to_string(row.integer(u"size").value_or(0));
    appendKey(out.append(","), "path");
    appendText(out, row, u"path");
    appendKey(out.append(","), "folder");
    appendText(out, row, u"folder");
    appendKey(out.append(","), "status");
    appendString(out, row.text(u"status").value_or(QStringLiteral("missing")).toStdString());
    appendKey(out.append(","), "copies");
    out += std::to_string(row.integer(u"copies").value_or(0));
    appendKey(out.append(","), "file_copies");
    out += '[';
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
        appendKey(out.append("{"), "file_id");
        appendText(out, row, u"file_id");
        appendKey(out.append(","), "tag");
        appendText(out, row, u"tag");
        out += '}';
    });
    out += R"(,"safe_ids":)";
    appendList(out, safeHashes, [&](const SqlRow& row) { appendText(out, row, u"hash"); });
    out += R"(,"pending_deletions":)";
    appendList(out, pendingDeletions, [&](const SqlRow& row) { appendText(out, row, u"hash"); });
    out += '}';
    const qint64 characters = utf16Length(out);
    return {QByteArray::fromStdString(out), characters};
}

} // namespace gavrello
