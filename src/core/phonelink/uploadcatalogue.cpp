/*
 * Catalogue lookups and writes for files arriving from a phone, each on a connection the caller
 * passes in. fileWithNameAndSize() finds a file that must be unique. takeOverHash() moves a file
 * and its tags to the hash the phone sent. recordStoredFile() runs in one transaction: it upserts
 * the mapped file and gives its position to namesakes. It then finds the row's id by hash and
 * records a copy on the PC volume chosen by volumeIdForPath(), plus the phone's copy.
 */
#include "phonelink/uploadcatalogue.h"

#include "catalogue/queries.h"
#include "catalogue/sqlconnection.h"
#include "catalogue/volume.h"
#include "util/error.h"
#include "util/paths.h"

namespace gavrello {

std::optional<qint64> UploadCatalogue::fileWithNameAndSize(SqlConnection& connection, const QString& name,
                                                           std::optional<qint64> size)
{
    const SqlRows rows =
        connection.select(QStringLiteral("SELECT id FROM mapped_files WHERE name = ? AND size = ?"), {name, size});
    if (rows.size() > 1)
        throw Error(QStringLiteral("%1 file nel catalogo con nome %2 e dimensione %3")
                        .arg(rows.size())
                        .arg(name)
                        .arg(size.value_or(0)));
    // integer() yields an optional, so a row with a null id also gives none.
    return rows.empty() ? std::nullopt : rows.front().integer(u"id");
}

void UploadCatalogue::positionNamesakes(SqlConnection& connection, const UploadedFile& file)
{
    if (!file.hasPosition())
        return;
    // Only rows with no position or a zero latitude are written; a position already set is kept.
    connection.execute(QStringLiteral("UPDATE mapped_files SET lat = ?, lng = ? WHERE name = ? AND size = ? "
                                      "AND (lat IS NULL OR lat = 0)"),
                       {file.lat, file.lng, file.name, file.size});
}

void UploadCatalogue::takeOverHash(SqlConnection& connection, qint64 mappedFileId, const QString& hash)
{
    connection.inTransaction([&](SqlConnection& c) {
        // The old hash is read before it is overwritten, inside the same transaction.
        const SqlRows old = c.select(QStringLiteral("SELECT hash FROM mapped_files WHERE id = ?"), {mappedFileId});
        c.execute(QStringLiteral("UPDATE mapped_files SET hash = ? WHERE id = ?"), {hash, mappedFileId});
        if (old.empty())
            return;
        // Tags are keyed by the hash: left behind they would belong to nothing.
        const QString oldHash = old.front().text(u"hash").value_or(QString());
        // OR IGNORE skips tag rows that would collide with a tag the new hash already has. The
        // DELETE then removes those leftovers, so each tag ends up under the new hash once.
        c.execute(QStringLiteral("UPDATE OR IGNORE file_tags SET file_id = ? WHERE file_id = ?"), {hash, oldHash});
        c.execute(QStringLiteral("DELETE FROM file_tags WHERE file_id = ?"), {oldHash});
    });
}

void UploadCatalogue::recordStoredFile(SqlConnection& connection, const StoredUpload& upload)
{
    const UploadedFile& file = upload.file;
    connection.inTransaction([&](SqlConnection& c) {
        queries::upsertMappedFilePosition(
            c, {upload.hash, file.name, file.size, file.createdAt >= 1 ? file.createdAt : upload.now, file.lat, file.lng,
                file.mediaType.isEmpty() ? queries::kPhoto : file.mediaType, upload.deviceId});
        positionNamesakes(c, file);
        // The id is looked up by hash after the upsert, so it is found whether the row was
        // inserted or updated.
        const SqlRows ids = c.select(QStringLiteral("SELECT id FROM mapped_files WHERE hash = ?"), {upload.hash});
        if (ids.empty())
            return;
        const qint64 id = ids.front().integer(u"id").value_or(0);
        // No volume copy is recorded when no scan folder holds the stored path.
        if (const std::optional<QString> volumeId = volumeIdForPath(readVolumes(c), upload.path))
            queries::insertVolumeCopy(c, id,
                                      {*volumeId, upload.path, paths::parentFolderName(upload.path).toString(),
                                       queries::kStatusLocal, upload.now});
        // The phone's copy has an empty path and folder. OR IGNORE skips the insert when it would
        // break a uniqueness constraint, so a repeated upload does not fail here.
        c.execute(QStringLiteral("INSERT OR IGNORE INTO file_copies (mapped_file_id, device_id, path, folder, status, "
                                 "synced_at) VALUES (?, ?, '', '', ?, ?)"),
                  {id, upload.deviceId, queries::kStatusLocal, upload.now});
    });
}

std::optional<QString> UploadCatalogue::volumeIdForPath(const std::vector<Volume>& volumes, const QString& path)
{
    const QString file = paths::comparableFolder(path);
    const Volume* best = nullptr;
    for (const Volume& volume : volumes) {
        // Ignored volumes and volumes without a scan folder never match.
        if (volume.ignored || !volume.scanFrom)
            continue;
        const QString folder = paths::comparableFolder(*volume.scanFrom);
        // "/home/ann" holds "/home/ann/x", not "/home/anna/x".
        const bool holds = file.startsWith(folder)
            && (file.size() == folder.size() || file[folder.size()] == u'/' || folder.endsWith(u'/'));
        // The longest scan folder wins. With "/home" and "/home/ann", a file in "/home/ann/x" goes
        // to the second.
        if (holds && (!best || volume.scanFrom->size() > best->scanFrom->size()))
            best = &volume;
    }
    return best ? std::optional(best->id) : std::nullopt;
}

} // namespace gavrello
