#include "phonelink/mergecatalogue.h"

#include "catalogue/queries.h"
#include "catalogue/sqlconnection.h"
#include "indexing/whatsapprules.h"
#include "phonelink/mergerequest.h"

namespace gavrello {

namespace {

// The phone's own deletions are applied this many hashes per statement.
constexpr qsizetype kDeletionBatch = 500;

// Names of chat media as the catalogue's LIKE sees them ("%" any run, letters without case).
QString chatMediaName(const QString& column)
{
    QStringList patterns;
    for (const char* prefix : {"IMG", "VID", "AUD", "STK", "PTT"})
        patterns << QStringLiteral("%1 LIKE '%2-%-WA%'").arg(column, QLatin1String(prefix));
    return QLatin1Char('(') + patterns.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// Copies in a chat app's folders, on the phone or elsewhere.
QString chatMediaPlace(const QString& path, const QString& folder)
{
    return QStringLiteral("(%1 LIKE '%WhatsApp%' OR %1 LIKE '%com.whatsapp%' OR %2 LIKE '%WhatsApp%')").arg(path, folder);
}

QString placeholders(qsizetype count)
{
    QStringList marks;
    marks.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

void purgeChatMedia(SqlConnection& c)
{
    c.execute(QStringLiteral("DELETE FROM file_copies WHERE ") + chatMediaPlace(QStringLiteral("path"), QStringLiteral("folder")));
    c.execute(QStringLiteral("DELETE FROM file_copies WHERE mapped_file_id IN (SELECT id FROM mapped_files WHERE %1)")
                  .arg(chatMediaName(QStringLiteral("name"))));
    c.execute(QStringLiteral("DELETE FROM mapped_files WHERE %1 AND NOT EXISTS "
                             "(SELECT 1 FROM file_copies fc WHERE fc.mapped_file_id = mapped_files.id)")
                  .arg(chatMediaName(QStringLiteral("name"))));
}

// The phone deleted these from itself only: its copies go, and a content no other place holds.
void applyPhoneDeletions(SqlConnection& c, const QString& deviceId, const QStringList& hashes)
{
    for (qsizetype start = 0; start < hashes.size(); start += kDeletionBatch) {
        const QStringList batch = hashes.mid(start, kDeletionBatch);
        const QString marks = placeholders(batch.size());
        SqlParams params{deviceId};
        for (const QString& hash : batch)
            params.emplace_back(hash);
        c.execute(QStringLiteral("DELETE FROM file_copies WHERE device_id = ? AND mapped_file_id IN "
                                 "(SELECT id FROM mapped_files WHERE hash IN (%1))")
                      .arg(marks),
                  params);
        params.erase(params.begin());
        c.execute(QStringLiteral("DELETE FROM mapped_files WHERE hash IN (%1) AND NOT EXISTS "
                                 "(SELECT 1 FROM file_copies fc WHERE fc.mapped_file_id = mapped_files.id)")
                      .arg(marks),
                  params);
    }
}

} // namespace

QStringList MergeCatalogue::copyPaths(SqlConnection& connection, const QStringList& hashes)
{
    QStringList paths;
    for (const QString& hash : hashes) {
        const SqlRows rows = connection.select(
            QStringLiteral("SELECT DISTINCT fc.path FROM file_copies fc JOIN mapped_files mf ON mf.id = fc.mapped_file_id "
                           "WHERE mf.hash = ? AND fc.path != '' AND fc.volume_id IS NOT NULL"),
            {hash});
        for (const SqlRow& row : rows)
            paths << row.text(u"path").value_or(QString());
    }
    return paths;
}

void MergeCatalogue::removeEverywhere(SqlConnection& connection, const QStringList& hashes, qint64 now)
{
    for (const QString& hash : hashes) {
        queries::removeContent(connection, hash);
        // A second request for the same content keeps the first time.
        connection.execute(QStringLiteral("INSERT OR IGNORE INTO pending_deletions (hash, requested_at) VALUES (?, ?)"),
                           {hash, now});
    }
}

void MergeCatalogue::apply(SqlConnection& c, const MergeRequest& request, qint64 now)
{
    if (request.isLast) {
        purgeChatMedia(c);
        applyPhoneDeletions(c, request.deviceId, request.deletedIds);
    }
    for (const MergeFile& file : request.files) {
        if (!WhatsAppRules::isWhatsAppFile(file.content.name, file.path, file.folder))
            queries::upsertMappedFile(c, file.content);
    }
    // Also the copies of chat media the catalogue knows from elsewhere: the last request purges them.
    for (const MergeFile& file : request.files)
        queries::upsertPhoneCopy(c, file.content.hash, request.deviceId, file.path, file.folder, now);
    for (const MergeTag& tag : request.tags)
        queries::attachTag(c, tag.fileId, tag.tag);
}

SqlRows MergeCatalogue::pcFiles(SqlConnection& connection, qint64 lastSyncTs)
{
    // The latest PC copy: on a volume, most recently recorded (the newer row on a tie).
    const QString sql = QStringLiteral(
        "WITH latest AS (SELECT mapped_file_id, path, folder, status, ROW_NUMBER() OVER "
        "(PARTITION BY mapped_file_id ORDER BY synced_at DESC, id DESC) AS rank FROM file_copies "
        "WHERE volume_id IS NOT NULL), "
        "counts AS (SELECT mapped_file_id, %1 AS copies, MAX(synced_at) AS last_synced FROM file_copies "
        "GROUP BY mapped_file_id) "
        "SELECT mf.hash AS id, mf.name, mf.lat, mf.lng, mf.media_type, mf.created_at, mf.modified_at, mf.size, "
        "l.path, l.folder, l.status, COALESCE(c.copies, 0) AS copies FROM mapped_files mf "
        "LEFT JOIN latest l ON l.mapped_file_id = mf.id AND l.rank = 1 "
        "LEFT JOIN counts c ON c.mapped_file_id = mf.id "
        "WHERE NOT %2 AND NOT %3 "
        "AND (? = 0 OR COALESCE(c.last_synced, 0) > ? OR COALESCE(mf.modified_at, 0) > ?)")
                            .arg(queries::copyCount(), chatMediaName(QStringLiteral("mf.name")),
                                 chatMediaPlace(QStringLiteral("COALESCE(l.path, '')"),
                                                QStringLiteral("COALESCE(l.folder, '')")));
    return connection.select(sql, {lastSyncTs, lastSyncTs, lastSyncTs});
}

SqlRows MergeCatalogue::tags(SqlConnection& connection)
{
    return connection.select(QStringLiteral("SELECT file_id, tag FROM file_tags"));
}

SqlRows MergeCatalogue::safeHashes(SqlConnection& connection)
{
    return connection.select(QStringLiteral("SELECT mf.hash FROM mapped_files mf WHERE ")
                             + queries::isSafe(QStringLiteral("mf.id")));
}

SqlRows MergeCatalogue::presentCopies(SqlConnection& connection)
{
    return connection.select(QStringLiteral(
        "SELECT mf.hash, fc.path, fc.status, fc.volume_id, fc.device_id, v.label AS volume_label FROM file_copies fc "
        "JOIN mapped_files mf ON mf.id = fc.mapped_file_id LEFT JOIN volumes v ON v.id = fc.volume_id "
        "WHERE fc.status IN ('ok','local')"));
}

SqlRows MergeCatalogue::pendingDeletions(SqlConnection& connection)
{
    return connection.select(QStringLiteral("SELECT hash FROM pending_deletions"));
}

} // namespace gavrello
