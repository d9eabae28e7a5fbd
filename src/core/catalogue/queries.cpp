/*
 * Builds the SQL fragments that callers splice into their own statements through %1, and runs the
 * catalogue's shared writes through SqlConnection. The fragments take table aliases or an id
 * expression as text and add no bound values of their own. The exceptions are the ordering
 * fragments, which add one `?` for profilePrefix(home), so a caller must place that value where
 * the fragment sits among its parameters. The writes follow one pattern: insert, or on a UNIQUE
 * conflict update the columns that should change, or ignore the row.
 */
#include "catalogue/queries.h"

#include "catalogue/sqlconnection.h"

namespace gavrello::queries {

namespace {

// The column order here fixes the order of the eight bound values in upsertMappedFile.
const QString kMappedFileInsertColumns =
    QStringLiteral("INSERT INTO mapped_files (hash, name, size, created_at, lat, lng, media_type, owner_device_id) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");

// Latitude and longitude fall back separately: a NULL new lat keeps the stored lat even when a new
// lng is given.
const QString kPositionUpdate = QStringLiteral("lat = COALESCE(excluded.lat, lat), lng = COALESCE(excluded.lng, lng)");

} // namespace

QString copyCount(const QString& copies)
{
    // A file with copies on two phones and two on one volume counts 3: the volume's copies share
    // one volume_id, and phone copies fall back to their device_id.
    return QStringLiteral("COUNT(DISTINCT COALESCE(%1.volume_id, %1.device_id))").arg(copies);
}

QString isSafe(const QString& fileIdExpression)
{
    // Yields SQL 1 or 0, so it can be selected as a column or used as a condition.
    return QStringLiteral("EXISTS (SELECT 1 FROM file_copies JOIN volumes ON volumes.id = file_copies.volume_id "
                          "AND volumes.is_backup = 1 WHERE file_copies.mapped_file_id = %1)")
        .arg(fileIdExpression);
}

QString preferredCopyOrder(const QString& copies, const QString& volumes)
{
    // Copies without a volume (phone copies) have is_backup NULL and sort with the backups.
    // The home folder is compared as an exact prefix: paths are case-sensitive here.
    return QStringLiteral("CASE WHEN %1.is_backup = 0 THEN 0 ELSE 1 END, ").arg(volumes) + profileFirstOrder(copies);
}

QString profileFirstOrder(const QString& copies)
{
    // instr(...) = 1 means the path begins with the bound prefix; anywhere else, or not found (0),
    // sorts after.
    return QStringLiteral("CASE WHEN instr(%1.path, ?) = 1 THEN 0 ELSE 1 END").arg(copies);
}

SqlValue profilePrefix(const QString& homeFolder)
{
    // The trailing slash keeps "/home/u" from also matching "/home/user/x". "/home/u" and
    // "/home/u/" both give "/home/u/".
    return homeFolder.endsWith(QLatin1Char('/')) ? homeFolder : homeFolder + QLatin1Char('/');
}

QString preferredCopyPath(const QString& fileIdExpression)
{
    // Phone copies (status 'local') count as present, and copies with an empty path are skipped.
    // The result is NULL when no copy qualifies.
    return QStringLiteral("(SELECT pc.path FROM file_copies pc LEFT JOIN volumes pv ON pv.id = pc.volume_id "
                          "WHERE pc.mapped_file_id = %1 AND pc.status IN ('ok','local') AND pc.path != '' "
                          "ORDER BY %2 LIMIT 1)")
        .arg(fileIdExpression, preferredCopyOrder(QStringLiteral("pc"), QStringLiteral("pv")));
}

std::optional<QString> preferredCopyPathOf(SqlConnection& connection, qint64 mappedFileId, const QString& homeFolder)
{
    // The first `?` is the id that preferredCopyPath puts in the WHERE clause, the second is the
    // prefix used in its ORDER BY, in that order.
    const SqlRows rows = connection.select(QStringLiteral("SELECT ") + preferredCopyPath(QStringLiteral("?"))
                                               + QStringLiteral(" AS path"),
                                           {mappedFileId, profilePrefix(homeFolder)});
    // The scalar subquery always yields one row. A file with no usable copy gives a NULL path, and
    // text() turns that into nullopt.
    return rows.empty() ? std::nullopt : rows.front().text(u"path");
}

bool isPhonePath(QStringView path)
{
    // The check is case-sensitive, and a bare "/storage" without the slash does not match.
    return path.startsWith(u"/storage/") || path.startsWith(u"/sdcard/");
}

QString pcPathFilter(const QString& copies)
{
    // In SQL LIKE, '%' matches any run of characters, so these are prefix tests.
    return QStringLiteral("%1.path != '' AND %1.path NOT LIKE '/storage/%' AND %1.path NOT LIKE '/sdcard/%'")
        .arg(copies);
}

QString isUnsafe(const QString& fileIdExpression)
{
    // Unsafe needs both conditions: a non-backup PC copy exists and isSafe is false. A file with
    // only phone copies is therefore neither safe nor unsafe.
    return QStringLiteral("(EXISTS (SELECT 1 FROM file_copies uc JOIN volumes uv ON uv.id = uc.volume_id "
                          "AND uv.is_backup = 0 WHERE uc.mapped_file_id = %1 AND %2) AND NOT %3)")
        .arg(fileIdExpression, pcPathFilter(QStringLiteral("uc")), isSafe(fileIdExpression));
}

void upsertMappedFile(SqlConnection& connection, const MappedFileRecord& file)
{
    // Built once: a phone's sync runs this for every one of its files.
    static const QString sql = kMappedFileInsertColumns + QStringLiteral(" ON CONFLICT(hash) DO UPDATE SET ")
        + kPositionUpdate
        + QStringLiteral(", name = excluded.name, size = COALESCE(NULLIF(excluded.size, 0), size), "
                         "created_at = COALESCE(NULLIF(excluded.created_at, 0), created_at)");
    // NULLIF turns a new size or date of 0 into NULL, so COALESCE keeps the stored one. A new hash
    // is inserted with whatever values are given, 0 included.
    connection.execute(sql, {file.hash, file.name, file.size, file.createdAt, file.lat, file.lng, file.mediaType,
                             file.ownerDeviceId});
}

void upsertMappedFilePosition(SqlConnection& connection, const MappedFileRecord& file)
{
    // For a new hash the whole row is inserted. For a known hash only lat and lng can change.
    connection.execute(QStringLiteral("INSERT INTO mapped_files (hash, name, size, media_type, owner_device_id, "
                                      "created_at, lat, lng) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                                      "ON CONFLICT(hash) DO UPDATE SET ")
                           + kPositionUpdate,
                       {file.hash, file.name, file.size, file.mediaType, file.ownerDeviceId, file.createdAt, file.lat,
                        file.lng});
}

void insertVolumeCopy(SqlConnection& connection, qint64 mappedFileId, const VolumeCopyRecord& copy)
{
    // device_id also takes the volume id. The UNIQUE(mapped_file_id, device_id, path) key then
    // deduplicates per volume and path, and a repeat keeps the first status and synced_at.
    connection.execute(QStringLiteral("INSERT OR IGNORE INTO file_copies (mapped_file_id, device_id, path, folder, "
                                      "status, synced_at, volume_id) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       {mappedFileId, copy.volumeId, copy.path, copy.folder, copy.status, copy.syncedAt,
                        copy.volumeId});
}

void insertVolumeCopyByHash(SqlConnection& connection, const QString& hash, const VolumeCopyRecord& copy)
{
    // An unknown hash makes the SELECT return no row, so nothing is inserted and no error is
    // raised.
    connection.execute(QStringLiteral("INSERT OR IGNORE INTO file_copies (mapped_file_id, device_id, path, folder, "
                                      "status, synced_at, volume_id) "
                                      "SELECT id, ?, ?, ?, ?, ?, ? FROM mapped_files WHERE hash = ?"),
                       {copy.volumeId, copy.path, copy.folder, copy.status, copy.syncedAt, copy.volumeId, hash});
}

void upsertPhoneCopy(SqlConnection& connection, const QString& hash, const QString& deviceId, const QString& path,
                     const QString& folder, qint64 syncedAt)
{
    // A repeat of the same device and path keeps its folder but is set back to 'local' and gets
    // the new synced_at.
    connection.execute(QStringLiteral("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, "
                                      "synced_at) SELECT id, ?, ?, ?, 'local', ? FROM mapped_files WHERE hash = ? "
                                      "ON CONFLICT(mapped_file_id, device_id, path) DO UPDATE SET "
                                      "status = 'local', synced_at = excluded.synced_at"),
                       {deviceId, path, folder, syncedAt, hash});
}

void attachTag(SqlConnection& connection, const QString& hash, const QString& tag)
{
    // file_tags is keyed by the content hash, not by mapped_files.id.
    connection.execute(QStringLiteral("INSERT OR IGNORE INTO file_tags (file_id, tag) VALUES (?, ?)"), {hash, tag});
    connection.execute(QStringLiteral("INSERT INTO tag_dictionary (tag, use_count) VALUES (?, 1) "
                                      "ON CONFLICT(tag) DO UPDATE SET use_count = use_count + 1"),
                       {tag});
}

void removeContent(SqlConnection& connection, const QString& hash)
{
    // Copies must go first: their subquery finds the file's id through the mapped_files row, which
    // the last statement deletes.
    connection.execute(
        QStringLiteral("DELETE FROM file_copies WHERE mapped_file_id IN (SELECT id FROM mapped_files WHERE hash = ?)"),
        {hash});
    connection.execute(QStringLiteral("DELETE FROM file_tags WHERE file_id = ?"), {hash});
    connection.execute(QStringLiteral("DELETE FROM mapped_files WHERE hash = ?"), {hash});
}

} // namespace gavrello::queries
