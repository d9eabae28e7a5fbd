/*
 * Brings a merge request from the phone into the catalogue and backs the delete-everywhere path.
 * On the last request of a cycle, apply first purges chat media and the phone's own deletions. It
 * then upserts the phone's files that are not chat media, records every phone copy with the given
 * time, and attaches the tags. copyPaths lists the PC-side paths of contents, and removeEverywhere
 * drops those contents from the catalogue and queues them as pending deletions. Every function
 * runs its statements on the connection the caller passes, so transactions and their order belong
 * to the caller.
 */
#include "phonelink/mergecatalogue.h"

#include "catalogue/queries.h"
#include "catalogue/sqlconnection.h"
#include "indexing/whatsapprules.h"
#include "phonelink/chatmediasql.h"
#include "phonelink/mergerequest.h"

namespace gavrello {

namespace {

// The phone's own deletions are applied this many hashes per statement.
constexpr qsizetype kDeletionBatch = 500;

// One "?" per bound value, joined by commas: a count of 3 gives "?,?,?". A count of 0 would give
// an empty list, but the batch loop only calls it for non-empty batches.
QString placeholders(qsizetype count)
{
    QStringList marks;
    marks.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// Three statements, in order: copies in chat media places, then every copy of a content whose name
// matches chat media naming, and last those contents themselves once no copy refers to them.
void purgeChatMedia(SqlConnection& c)
{
    c.execute(QStringLiteral("DELETE FROM file_copies WHERE ") + chatmediasql::place(QStringLiteral("path"), QStringLiteral("folder")));
    c.execute(QStringLiteral("DELETE FROM file_copies WHERE mapped_file_id IN (SELECT id FROM mapped_files WHERE %1)")
                  .arg(chatmediasql::name(QStringLiteral("name"))));
    c.execute(QStringLiteral("DELETE FROM mapped_files WHERE %1 AND NOT EXISTS "
                             "(SELECT 1 FROM file_copies fc WHERE fc.mapped_file_id = mapped_files.id)")
                  .arg(chatmediasql::name(QStringLiteral("name"))));
}

// The phone deleted these from itself only: its copies go, and a content no other place holds.
void applyPhoneDeletions(SqlConnection& c, const QString& deviceId, const QStringList& hashes)
{
    // Batches of kDeletionBatch hashes: 1200 hashes run three passes of 500, 500 and 200, so no
    // statement binds more than 501 values.
    for (qsizetype start = 0; start < hashes.size(); start += kDeletionBatch) {
        const QStringList batch = hashes.mid(start, kDeletionBatch);
        const QString marks = placeholders(batch.size());
        // The device id is bound first, matching the first "?" of the copy deletion; the hashes
        // follow in the order of the marks.
        SqlParams params{deviceId};
        for (const QString& hash : batch)
            params.emplace_back(hash);
        c.execute(QStringLiteral("DELETE FROM file_copies WHERE device_id = ? AND mapped_file_id IN "
                                 "(SELECT id FROM mapped_files WHERE hash IN (%1))")
                      .arg(marks),
                  params);
        // The content deletion has no device condition, so the device id is dropped and only the
        // hashes stay bound.
        params.erase(params.begin());
        // A content goes only when no copy of any device is left, so a content still held on the
        // PC or elsewhere stays.
        c.execute(QStringLiteral("DELETE FROM mapped_files WHERE hash IN (%1) AND NOT EXISTS "
                                 "(SELECT 1 FROM file_copies fc WHERE fc.mapped_file_id = mapped_files.id)")
                      .arg(marks),
                  params);
    }
}

} // namespace

// One query per hash. DISTINCT removes repeats within a hash only, so the same hash given twice
// lists its paths twice. Only copies with a non-empty path and a volume are returned.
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

// Each hash is removed and then queued. Duplicate hashes leave one pending row, dated by the first
// insert.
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
    // Only the last request of a cycle purges and deletes; the earlier requests only add.
    if (request.isLast) {
        purgeChatMedia(c);
        applyPhoneDeletions(c, request.deviceId, request.deletedIds);
    }
    // Files matching the WhatsApp rules get no content upsert here, but their copies are still
    // recorded below.
    for (const MergeFile& file : request.files) {
        if (!WhatsAppRules::isWhatsAppFile(file.content.name, file.path, file.folder))
            queries::upsertMappedFile(c, file.content);
    }
    // Also the copies of chat media the catalogue knows from elsewhere: the last request purges them.
    for (const MergeFile& file : request.files)
        queries::upsertPhoneCopy(c, file.content.hash, request.deviceId, file.path, file.folder, now);
    // Tags are attached by the file id exactly as the phone sent it.
    for (const MergeTag& tag : request.tags)
        queries::attachTag(c, tag.fileId, tag.tag);
}

} // namespace gavrello
