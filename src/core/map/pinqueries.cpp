/*
 * Builds the SQL behind the recent list, the area view, search, the at-risk count and opening a
 * file, and turns the rows into PhotoPin values. The shared pieces are correlated subqueries for
 * path, copy count, safety and joined tags, spliced in with QString::arg. Wherever a parameter is
 * bound, the home prefix comes first. pinOf maps the named columns of pinColumns, while areaPins
 * reads its narrower column set itself. The three lists are ordered newest first by created_at and
 * cut at a fixed limit.
 */
#include "map/pinqueries.h"

#include "app/logservice.h"
#include "catalogue/queries.h"
#include "catalogue/sqlconnection.h"

namespace gavrello::pinqueries {

namespace {

// Row caps for the recent, area and search lists.
constexpr int kRecentLimit = 2000;
constexpr int kAreaLimit = 2000;
constexpr int kSearchLimit = 500;

// The first present copy, home copies first, without the volume preference (one parameter:
// the home prefix).
const QString kHomeFirstPath = QStringLiteral(
    "(SELECT hc.path FROM file_copies hc WHERE hc.mapped_file_id = mf.id AND hc.status IN ('ok','local') "
    "ORDER BY CASE WHEN instr(hc.path, ?) = 1 THEN 0 ELSE 1 END LIMIT 1)");

QString tagsOf(const QString& hash)
{
    // The argument is a column expression such as mf.hash, not a value, so the subquery is
    // correlated with the outer row; tags come back joined with '|' for splitTags.
    return QStringLiteral("(SELECT GROUP_CONCAT(tag, '|') FROM file_tags WHERE file_id = %1)").arg(hash);
}

QString copiesOf(const QString& fileId)
{
    return QStringLiteral("(SELECT %1 FROM file_copies cc WHERE cc.mapped_file_id = %2)")
        .arg(queries::copyCount(QStringLiteral("cc")), fileId);
}

// The columns every pin query shares, in this order of parameters: the preferred path's home prefix.
QString pinColumns(const QString& pathExpression)
{
    // The aliases must match the names pinOf reads; the order of the arg() values decides which
    // subquery fills path, copies, is_safe and tags.
    return QStringLiteral("mf.hash AS id, mf.name AS name, mf.lat AS lat, mf.lng AS lng, mf.created_at AS created_at, "
                          "mf.file_description AS file_description, mf.media_type AS media_type, mf.size AS size, "
                          "%1 AS path, %2 AS copies, %3 AS is_safe, %4 AS tags")
        .arg(pathExpression, copiesOf(QStringLiteral("mf.id")), queries::isSafe(QStringLiteral("mf.id")),
             tagsOf(QStringLiteral("mf.hash")));
}

PhotoPin pinOf(const SqlRow& row, bool withPosition)
{
    PhotoPin pin;
    pin.hash = row.text(u"id").value_or(QString());
    pin.name = row.text(u"name").value_or(QString());
    pin.path = row.text(u"path").value_or(QString());
    // When withPosition is false, lat and lng stay NaN, so pinObjectsJson leaves these pins off
    // the map, and size stays 0.
    if (withPosition) {
        pin.lat = row.real(u"lat").value_or(pin.lat);
        pin.lng = row.real(u"lng").value_or(pin.lng);
        pin.size = row.integer(u"size").value_or(0);
    }
    pin.capturedAt = knownTime(row.integer(u"created_at"));
    pin.copies = int(row.integer(u"copies").value_or(0));
    // Only an is_safe of exactly 1 marks the pin safe; null or any other value does not.
    pin.isSafe = row.integer(u"is_safe").value_or(0) == 1;
    pin.description = row.text(u"file_description").value_or(QString());
    pin.tags = splitTags(row.text(u"tags"));
    // A null media type falls back to the shared photo constant.
    pin.mediaType = row.text(u"media_type").value_or(queries::kPhoto);
    return pin;
}

std::vector<PhotoPin> pinsOf(const SqlRows& rows, bool withPosition)
{
    std::vector<PhotoPin> pins;
    pins.reserve(rows.size());
    for (const SqlRow& row : rows)
        pins.push_back(pinOf(row, withPosition));
    return pins;
}

} // namespace

std::vector<PhotoPin> recentFiles(SqlConnection& connection, const QString& home)
{
    // Unlike the other path expressions, this one takes copies of any status and requires only a
    // non-empty path, ordered by the shared preference over the copy and its volume.
    const QString anyCopyPath =
        QStringLiteral("(SELECT pc.path FROM file_copies pc LEFT JOIN volumes pv ON pv.id = pc.volume_id "
                       "WHERE pc.mapped_file_id = mf.id AND pc.path != '' ORDER BY %1 LIMIT 1)")
            .arg(queries::preferredCopyOrder(QStringLiteral("pc"), QStringLiteral("pv")));
    // Files without a position are kept. A file is dropped when any present copy lies in a
    // Download or Downloads folder, matched with backslashes (CHAR(92)) or slashes; such a copy
    // excludes the file even when other copies exist elsewhere.
    const QString sql = QStringLiteral("SELECT ") + pinColumns(anyCopyPath)
        + QStringLiteral(" FROM mapped_files mf WHERE mf.media_type IN ('photo','video') AND NOT EXISTS ("
                         "SELECT 1 FROM file_copies dc WHERE dc.mapped_file_id = mf.id AND dc.status IN ('ok','local') "
                         "AND (dc.path LIKE '%' || CHAR(92) || 'Download' || CHAR(92) || '%' "
                         "OR dc.path LIKE '%' || CHAR(92) || 'Downloads' || CHAR(92) || '%' "
                         "OR dc.path LIKE '%/Download/%' OR dc.path LIKE '%/Downloads/%')) "
                         "ORDER BY mf.created_at DESC LIMIT %1")
              .arg(kRecentLimit);
    // The home prefix is the only parameter. Pins here carry no position.
    return pinsOf(connection.select(sql, {queries::profilePrefix(home)}), false);
}

std::vector<PhotoPin> areaPins(SqlConnection& connection, const AreaBounds& bounds, const QString& home)
{
    // Copies and safety once for all files, grouped, rather than per row.
    const QString sql =
        QStringLiteral("SELECT mf.hash AS id, mf.name AS name, mf.lat AS lat, mf.lng AS lng, "
                       "mf.created_at AS created_at, stats.copies AS copies, stats.is_safe AS is_safe, %1 AS path "
                       "FROM mapped_files mf LEFT JOIN ("
                       "SELECT file_copies.mapped_file_id AS file_id, %2 AS copies, %3 AS is_safe "
                       "FROM file_copies LEFT JOIN volumes ON volumes.id = file_copies.volume_id "
                       "GROUP BY file_copies.mapped_file_id) stats ON stats.file_id = mf.id "
                       "WHERE mf.lat BETWEEN ? AND ? AND mf.lng BETWEEN ? AND ? AND mf.media_type = 'photo' "
                       "ORDER BY mf.created_at DESC LIMIT %4")
            .arg(kHomeFirstPath, queries::copyCount(), queries::kIsSafeAggregate)
            .arg(kAreaLimit);
    // The home prefix comes first because the path subquery sits in the select list, ahead of the
    // four BETWEEN placeholders in WHERE.
    const SqlRows rows = connection.select(
        sql, {queries::profilePrefix(home), bounds.latMin, bounds.latMax, bounds.lngMin, bounds.lngMax});
    // Size, description, tags and media type are not read, so they keep their defaults.
    std::vector<PhotoPin> pins;
    pins.reserve(rows.size());
    for (const SqlRow& row : rows) {
        PhotoPin pin;
        pin.hash = row.text(u"id").value_or(QString());
        pin.name = row.text(u"name").value_or(QString());
        pin.path = row.text(u"path").value_or(QString());
        pin.lat = row.real(u"lat").value_or(pin.lat);
        pin.lng = row.real(u"lng").value_or(pin.lng);
        pin.capturedAt = knownTime(row.integer(u"created_at"));
        pin.copies = int(row.integer(u"copies").value_or(0));
        pin.isSafe = row.integer(u"is_safe").value_or(0) == 1;
        pins.push_back(std::move(pin));
    }
    return pins;
}

std::vector<PhotoPin> searchPins(SqlConnection& connection, const QString& text, SearchMatch match,
                                 const QString& home)
{
    // For example, "  Rome " becomes "rome", and in partial mode the pattern is "%rome%".
    const QString needle = text.trimmed().toLower();
    const QString filter = match == SearchMatch::ExactName
        ? QStringLiteral("LOWER(mf.name) = ?")
        : QStringLiteral("(LOWER(mf.name) LIKE ? OR LOWER(t.tag) LIKE ? OR LOWER(mf.file_description) LIKE ? "
                         "OR LOWER(c.folder) LIKE ? OR LOWER(c.path) LIKE ?)");
    // GROUP BY mf.id folds the joined tag and copy rows back into one row per file, so in partial
    // mode a file matches if any of its tags or copies does.
    const QString sql =
        QStringLiteral("SELECT mf.hash AS id, mf.name AS name, mf.lat AS lat, mf.lng AS lng, "
                       "mf.created_at AS created_at, mf.modified_at AS modified_at, mf.size AS size, "
                       "mf.file_description AS file_description, mf.media_type AS media_type, %1 AS path, "
                       "c.folder AS folder, %2 AS copies, %3 AS is_safe, %4 AS tags "
                       "FROM mapped_files mf LEFT JOIN file_tags t ON t.file_id = mf.hash "
                       "LEFT JOIN file_copies c ON c.mapped_file_id = mf.id "
                       "WHERE %5 GROUP BY mf.id ORDER BY mf.created_at DESC LIMIT %6")
            .arg(queries::preferredCopyPath(QStringLiteral("mf.id")), copiesOf(QStringLiteral("mf.id")),
                 queries::isSafe(QStringLiteral("mf.id")), tagsOf(QStringLiteral("mf.hash")), filter)
            .arg(kSearchLimit);
    // The home prefix comes first, then either the exact name once or the pattern five times, one
    // for each LIKE.
    SqlParams params{queries::profilePrefix(home)};
    const QString pattern = QLatin1Char('%') + needle + QLatin1Char('%');
    if (match == SearchMatch::ExactName)
        params.push_back(needle);
    else
        params.insert(params.end(), 5, pattern);

    std::vector<PhotoPin> pins;
    for (const SqlRow& row : connection.select(sql, params)) {
        PhotoPin pin = pinOf(row, true);
        // Results without a position still fill the panel; the map shows only the others.
        pin.lat = row.real(u"lat").value_or(0);
        pin.lng = row.real(u"lng").value_or(0);
        const qint64 modified = row.integer(u"modified_at").value_or(0);
        const qint64 created = row.integer(u"created_at").value_or(0);
        // The modification time is shown when known and the creation time otherwise, though rows
        // stay ordered by created_at; modified 0 with created 1700 gives 1700.
        pin.capturedAt = knownTime(modified >= 1 ? modified : created);
        // Exact-name searches log every hit with its path.
        if (match == SearchMatch::ExactName)
            logPrint(QStringLiteral("SEARCH_EXACT hash=%1 name=%2 path=%3").arg(pin.hash, pin.name, pin.path));
        pins.push_back(std::move(pin));
    }
    return pins;
}

int unsafeCount(SqlConnection& connection)
{
    const SqlRows rows = connection.select(
        QStringLiteral("SELECT COUNT(*) AS cnt FROM mapped_files mf WHERE ") + queries::isUnsafe(QStringLiteral("mf.id")));
    // An empty result reads as a count of 0.
    return rows.empty() ? 0 : int(rows.front().integer(u"cnt").value_or(0));
}

std::optional<QString> openablePath(SqlConnection& connection, const QString& hash, const QString& home)
{
    // At most one row per matching hash; an unknown hash gives no rows and so no path.
    const SqlRows rows = connection.select(
        QStringLiteral("SELECT ") + kHomeFirstPath + QStringLiteral(" AS path FROM mapped_files mf WHERE mf.hash = ?"),
        {queries::profilePrefix(home), hash});
    return rows.empty() ? std::nullopt : rows.front().text(u"path");
}

} // namespace gavrello::pinqueries
