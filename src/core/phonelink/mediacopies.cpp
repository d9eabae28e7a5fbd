/*
 * Lists the copies of one content on this PC for the media routes. mediaCopiesOf builds a single
 * query joining file_copies, mapped_files and volumes, taking its ORDER BY clause from orderBy. It
 * keeps only copies with status 'ok' or 'local' and a non-empty path. isPresentFile lets callers
 * skip copies that are no longer regular files on disk.
 */
#include "phonelink/mediacopies.h"

#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"

#include <QFileInfo>

namespace gavrello {

namespace {

QString orderBy(CopyOrder order)
{
    switch (order) {
    case CopyOrder::HomeFirst:
        return queries::profileFirstOrder(QStringLiteral("fc"));
    case CopyOrder::Preferred:
        return queries::preferredCopyOrder(QStringLiteral("fc"), QStringLiteral("v"));
    case CopyOrder::NonBackupFirst:
        // Falls out of the switch to the plain non-backup clause below, which binds no parameter.
        break;
    }
    // Copies without a volume sort with the backups, as in the preferred order.
    return QStringLiteral("CASE WHEN v.is_backup = 0 THEN 0 ELSE 1 END");
}

} // namespace

bool isPresentFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

QCoro::Task<std::vector<MediaCopy>> mediaCopiesOf(AppDatabase& db, QString hash, CopyOrder order, QString home)
{
    // fc.id as the last sort key makes the order total. Copies that tie under the chosen clause
    // come back in ascending id.
    const QString sql = QStringLiteral("SELECT fc.path AS path, mf.name AS name, mf.media_type AS media_type"
                                       " FROM file_copies fc JOIN mapped_files mf ON mf.id = fc.mapped_file_id"
                                       " LEFT JOIN volumes v ON v.id = fc.volume_id"
                                       " WHERE mf.hash = ? AND fc.status IN ('ok','local') AND fc.path != ''"
                                       " ORDER BY %1, fc.id")
                            .arg(orderBy(order));
    SqlParams params{hash};
    // The home prefix is bound as the second value for the two orders built by queries.
    // NonBackupFirst gets the hash alone.
    if (order != CopyOrder::NonBackupFirst)
        params.push_back(queries::profilePrefix(home));
    const SqlRows rows = co_await db.select(sql, std::move(params));
    std::vector<MediaCopy> copies;
    copies.reserve(rows.size());
    // A NULL or missing column becomes an empty string rather than dropping the row.
    for (const SqlRow& row : rows)
        copies.push_back({row.text(u"path").value_or(QString()), row.text(u"name").value_or(QString()),
                          row.text(u"media_type").value_or(QString())});
    co_return copies;
}

} // namespace gavrello
