#include "phonelink/mergeanswer.h"

#include "catalogue/copyplaces.h"
#include "catalogue/sqlconnection.h"
#include "catalogue/sqlcursor.h"
#include "phonelink/chatmediasql.h"
#include "util/jsontext.h"
#include "util/largebuffer.h"

#include <QString>
#include <QVarLengthArray>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace gavrello {

namespace {

// The answer is written straight out: a JSON object per row made and dumped by the library
// costs seconds for a catalogue of 100,000 files.
using jsontext::appendKey;
using jsontext::appendString;

// NULL, a number or a text, as the catalogue holds it.
void appendValue(std::string& out, const SqlCursor& row, int column)
{
    if (row.isText(column)) {
        appendString(out, row.utf8(column));
        return;
    }
    const SqlValue value = row.value(column);
    if (value.isNull())
        out += "null";
    else if (const auto* integer = std::get_if<qint64>(&value.storage()))
        out += std::to_string(*integer);
    else if (const auto* real = std::get_if<double>(&value.storage()))
        out += nlohmann::json(*real).dump();
    else
        appendString(out, value.toText().value_or(QString()).toUtf8());
}

// A text column, "" for NULL.
void appendText(std::string& out, const SqlCursor& row, int column)
{
    if (row.isText(column))
        appendString(out, row.utf8(column));
    else
        appendString(out, row.value(column).toText().value_or(QString()).toUtf8());
}

struct Field {
    const char* key;
    int column;
    void (*append)(std::string&, const SqlCursor&, int);
};

// ,"key":value for each field, in order.
void appendFields(std::string& out, const SqlCursor& row, std::initializer_list<Field> fields)
{
    for (const Field& field : fields) {
        appendKey(out.append(","), field.key);
        field.append(out, row, field.column);
    }
}

qint64 utf16Length(QByteArrayView utf8)
{
    qint64 units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1; // a four-byte sequence is a surrogate pair
    }
    return units;
}

// The columns of the one read of files and their copies, a row per copy (one with NULL copy
// columns for a file without any), a file's rows together.
enum Column {
    FileId,
    Hash,
    Name,
    Lat,
    Lng,
    MediaType,
    CreatedAt,
    ModifiedAt,
    Size,
    IsChatName,
    CopyId,
    SyncedAt,
    VolumeId,
    DeviceId,
    Path,
    Folder,
    Status,
    IsChatPlace,
};

// One file while its rows are read; the texts are kept in buffers reused from file to file.
class FileEntry {
public:
    void start(const SqlCursor& row)
    {
        m_id = row.integer(FileId).value_or(0);
        m_hash.clear();
        appendString(m_hash, row.utf8(Hash));
        m_head.clear();
        appendKey(m_head.append("{"), "id");
        m_head += m_hash;
        appendFields(m_head, row,
                     {{"name", Name, appendText},
                      {"lat", Lat, appendValue},
                      {"lng", Lng, appendValue},
                      {"media_type", MediaType, appendText},
                      {"modified_at", ModifiedAt, appendValue},
                      {"created_at", CreatedAt, appendValue}});
        appendKey(m_head.append(","), "size");
        m_head += std::to_string(row.integer(Size).value_or(0));
        m_isChatName = row.integer(IsChatName) == 1;
        m_modifiedAt = row.integer(ModifiedAt).value_or(0);
        m_lastSynced = 0;
        m_latest.reset();
        m_places.clear();
        m_onBackup = false;
        m_copies.clear();
        m_copyTexts.clear();
    }

    qint64 id() const { return m_id; }

    // Returns whether the copy is present, and so listed.
    bool addCopy(const SqlCursor& row, CopyPlaces& places)
    {
        const qint64 syncedAt = row.integer(SyncedAt).value_or(0);
        const qint64 copyId = row.integer(CopyId).value_or(0);
        m_lastSynced = std::max(m_lastSynced, syncedAt);
        // A copy without a volume is counted by its device, and is on no backup.
        const bool onVolume = !row.isNull(VolumeId);
        const CopyPlaces::Place& place = places.of(row.utf8(onVolume ? VolumeId : DeviceId));
        if (!m_places.contains(place.number))
            m_places.append(place.number);
        m_onBackup = m_onBackup || (onVolume && place.isBackup == true);
        // The latest PC copy: on a volume, most recently recorded (the newer row on a tie).
        if (onVolume && (!m_latest || std::pair(syncedAt, copyId) > std::pair(m_latest->syncedAt, m_latest->id))) {
            m_latest = Latest{syncedAt, copyId, row.integer(IsChatPlace) == 1};
            m_latestPlace.clear();
            appendText(m_latestPlace, row, Path);
            appendFields(m_latestPlace, row, {{"folder", Folder, appendText}, {"status", Status, appendText}});
        }

        const QByteArrayView status = row.utf8(Status);
        if (status != "ok" && status != "local")
            return false;
        const size_t start = m_copyTexts.size();
        appendKey(m_copyTexts.append("{"), "volume_id");
        appendValue(m_copyTexts, row, VolumeId);
        appendKey(m_copyTexts.append(","), "volume_label");
        appendString(m_copyTexts, onVolume ? QByteArrayView(place.label) : QByteArrayView(""));
        appendFields(m_copyTexts, row,
                     {{"path", Path, appendText}, {"status", Status, appendText}, {"device_id", DeviceId, appendValue}});
        m_copyTexts += '}';
        m_copies.push_back({copyId, start, m_copyTexts.size() - start});
        return true;
    }

    bool isSafe() const { return m_onBackup; }
    const std::string& quotedHash() const { return m_hash; }

    // Chat media never go back; the others when something changed after `lastSyncTs`.
    bool isSent(qint64 lastSyncTs) const
    {
        if (m_isChatName || (m_latest && m_latest->isChatPlace))
            return false;
        return lastSyncTs == 0 || m_lastSynced > lastSyncTs || m_modifiedAt > lastSyncTs;
    }

    void writeTo(QByteArray& out)
    {
        std::string& tail = m_tail;
        tail.clear();
        appendKey(tail.append(","), "path");
        if (m_latest)
            tail += m_latestPlace;
        else
            tail += R"("","folder":"","status":"missing")";
        appendKey(tail.append(","), "copies");
        tail += std::to_string(m_places.size());
        appendKey(tail.append(","), "file_copies");
        tail += '[';
        // In the order the copies were recorded.
        std::sort(m_copies.begin(), m_copies.end(), [](const CopyText& a, const CopyText& b) { return a.id < b.id; });
        for (size_t i = 0; i < m_copies.size(); ++i) {
            if (i > 0)
                tail += ',';
            tail.append(m_copyTexts, m_copies[i].start, m_copies[i].length);
        }
        tail += "]}";
        out.append(m_head.data(), qsizetype(m_head.size()));
        out.append(tail.data(), qsizetype(tail.size()));
    }

private:
    struct Latest {
        qint64 syncedAt = 0;
        qint64 id = 0;
        bool isChatPlace = false;
    };
    struct CopyText {
        qint64 id = 0;
        size_t start = 0;
        size_t length = 0;
    };

    qint64 m_id = 0;
    std::string m_hash; // quoted
    std::string m_head;
    bool m_isChatName = false;
    qint64 m_modifiedAt = 0;
    qint64 m_lastSynced = 0;
    std::optional<Latest> m_latest;
    std::string m_latestPlace; // its path, folder and status, written out
    QVarLengthArray<int, 8> m_places;
    bool m_onBackup = false;
    std::vector<CopyText> m_copies;
    std::string m_copyTexts;
    std::string m_tail;
};

// Writes "pc_files" and "safe_ids" from one read; returns the safe ids' list to place later.
std::string writeFiles(SqlConnection& connection, qint64 lastSyncTs, QByteArray& out, MergeAnswer& counts)
{
    CopyPlaces places(connection);
    std::string safeIds = "[";
    FileEntry file;
    bool reading = false;
    const auto finish = [&] {
        if (file.isSafe()) {
            safeIds += counts.safeIds++ > 0 ? "," : "";
            safeIds += file.quotedHash();
        }
        if (file.isSent(lastSyncTs)) {
            out += counts.pcFiles++ > 0 ? "," : "";
            file.writeTo(out);
        }
    };
    out += '[';
    connection.forEachRow(
        QStringLiteral("SELECT mf.id, mf.hash, mf.name, mf.lat, mf.lng, mf.media_type, mf.created_at, mf.modified_at, "
                       "mf.size, %1, fc.id, fc.synced_at, fc.volume_id, fc.device_id, fc.path, fc.folder, fc.status, %2 "
                       "FROM mapped_files mf LEFT JOIN file_copies fc ON fc.mapped_file_id = mf.id ORDER BY mf.id")
            .arg(chatmediasql::name(QStringLiteral("mf.name")),
                 chatmediasql::place(QStringLiteral("fc.path"), QStringLiteral("fc.folder"))),
        {}, [&](const SqlCursor& row) {
            const qint64 fileId = row.integer(FileId).value_or(0);
            if (!reading || fileId != file.id()) {
                if (reading)
                    finish();
                file.start(row);
                reading = true;
            }
            if (!row.isNull(CopyId) && file.addCopy(row, places))
                ++counts.presentCopies;
        });
    if (reading)
        finish();
    out += ']';
    safeIds += ']';
    return safeIds;
}

// Room for the whole answer at once: growing a text of tens of megabytes step by step costs
// more than writing it. Files and copies take a few hundred bytes each.
qsizetype expectedSize(SqlConnection& connection)
{
    qsizetype size = 0;
    connection.forEachRow(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM mapped_files), (SELECT COUNT(*) FROM file_copies)"), {},
        [&size](const SqlCursor& row) { size = 320 * row.integer(0).value_or(0) + 200 * row.integer(1).value_or(0); });
    return size;
}

} // namespace

MergeAnswer MergeAnswer::write(SqlConnection& connection, qint64 lastSyncTs)
{
    MergeAnswer answer;
    QByteArray& out = answer.json;
    reserveLarge(out, expectedSize(connection));
    out += R"({"status":"ok","pc_files":)";
    const std::string safeIds = writeFiles(connection, lastSyncTs, out, answer);

    std::string tags = "[";
    connection.forEachRow(QStringLiteral("SELECT file_id, tag FROM file_tags"), {}, [&](const SqlCursor& row) {
        tags += answer.tags++ > 0 ? "," : "";
        appendKey(tags.append("{"), "file_id");
        appendText(tags, row, 0);
        appendKey(tags.append(","), "tag");
        appendText(tags, row, 1);
        tags += '}';
    });
    tags += ']';
    std::string pending = "[";
    connection.forEachRow(QStringLiteral("SELECT hash FROM pending_deletions"), {}, [&](const SqlCursor& row) {
        pending += pending.size() > 1 ? "," : "";
        appendText(pending, row, 0);
    });
    pending += ']';
    out += R"(,"pc_tags":)";
    out.append(tags.data(), qsizetype(tags.size()));
    out += R"(,"safe_ids":)";
    out.append(safeIds.data(), qsizetype(safeIds.size()));
    out += R"(,"pending_deletions":)";
    out.append(pending.data(), qsizetype(pending.size()));
    out += '}';
    answer.characters = utf16Length(out);
    return answer;
}

} // namespace gavrello
