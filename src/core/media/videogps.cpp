/*
 * Fills in positions for catalogued videos that have none, by running ffprobe on a copy on disk
 * and reading the location tag its container records. videoLocationTag picks the tag out of
 * ffprobe's JSON, and parseIso6709 turns that text into a latitude and longitude.
 * extractVideoGpsFromDisk drives the pass: one query for candidates, one ffprobe run per file, one
 * UPDATE per position found, then a single pin refresh if anything changed. The disposed flag is
 * checked before the query, after it and before each file, so a shutdown stops the pass between
 * files.
 */
#include "media/videogps.h"

#include "app/appstate.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "media/mediacommands.h"
#include "media/mediatools.h"
#include "util/error.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

namespace gavrello {

std::optional<GeoPosition> parseIso6709(const QString& text)
{
    // Unanchored, so the first two signed numbers anywhere in the text are taken: for
    // "+45.4642+009.1900+120.000/" group 1 is "+45.4642" and group 2 is "+009.1900", and the
    // altitude after them is never read.
    static const QRegularExpression pair(QStringLiteral(R"(([+-]\d+\.?\d*)([+-]\d+\.?\d*))"));
    const QRegularExpressionMatch match = pair.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool latOk = false;
    bool lngOk = false;
    const GeoPosition position{match.captured(1).toDouble(&latOk), match.captured(2).toDouble(&lngOk)};
    // A failed conversion and an exact (0, 0) both give no position, so a zeroed tag writes
    // nothing.
    if (!latOk || !lngOk || (position.lat == 0 && position.lng == 0))
        return std::nullopt;
    return position;
}

std::optional<QString> videoLocationTag(const QByteArray& ffprobeJson)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(ffprobeJson, &error);
    // JSON that parses but is not an object, such as an array, is refused like unparsable text.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw Error(QStringLiteral("risposta di ffprobe non valida: %1").arg(error.errorString()));
    // A missing "format" or "tags" becomes an empty object, so output without tags gives nullopt,
    // not an error.
    const QJsonObject tags = document.object().value(u"format").toObject().value(u"tags").toObject();
    // The first of these keys that holds a string wins; a key with a non-string value is passed
    // over.
    for (const QString& key : {QStringLiteral("location"), QStringLiteral("location-eng"),
                              QStringLiteral("com.apple.quicktime.location.ISO6709")}) {
        if (tags.value(key).isString())
            return tags.value(key).toString();
    }
    return std::nullopt;
}

VideoGpsExtraction::VideoGpsExtraction(AppState& state, MediaTools& tools)
    : m_state(state)
    , m_tools(tools)
{
}

QCoro::Task<> VideoGpsExtraction::extractVideoGpsFromDisk()
{
    if (m_state.isDisposed())
        co_return;
    // Without ffprobe the whole pass ends here, before any query.
    const std::optional<QString> ffprobe = m_tools.findFfprobe();
    if (!ffprobe)
        co_return;
    // GROUP BY hash keeps one row per file, so a file with several eligible copies is probed once,
    // at whichever copy's path SQLite returns for the group.
    const SqlRows videos = co_await m_state.db().select(QStringLiteral(
        "SELECT mf.hash AS hash, fc.path AS path FROM mapped_files mf "
        "JOIN file_copies fc ON fc.mapped_file_id = mf.id "
        "WHERE mf.lat IS NULL AND mf.media_type = 'video' AND fc.volume_id IS NOT NULL "
        "AND fc.status IN ('ok','local') GROUP BY mf.hash"));
    if (videos.empty() || m_state.isDisposed())
        co_return;

    logPrint(QStringLiteral("[VideoGPS] %1 video senza GPS, estrazione con ffprobe...").arg(videos.size()));
    int updated = 0;
    for (const SqlRow& video : videos) {
        if (m_state.isDisposed())
            break;
        const QString hash = video.text(QStringLiteral("hash")).value_or(QString());
        const QString path = video.text(QStringLiteral("path")).value_or(QString());
        // A copy missing from disk skips the file; no other copy of it is tried.
        if (!QFileInfo::exists(path))
            continue;
        try {
            const ToolRun run = co_await runTool(*ffprobe, mediacommands::videoMetadata(path));
            if (!run.succeeded())
                continue;
            const std::optional<QString> location = videoLocationTag(run.output);
            const std::optional<GeoPosition> position = location ? parseIso6709(*location) : std::nullopt;
            if (!position)
                continue;
            // The update is keyed by hash, so each mapped_files row with that hash gets the
            // position, and modified_at is stamped in epoch milliseconds.
            SqlParams params{position->lat, position->lng, QDateTime::currentMSecsSinceEpoch(), hash};
            co_await m_state.db().execute(
                QStringLiteral("UPDATE mapped_files SET lat = ?, lng = ?, modified_at = ? WHERE hash = ?"),
                std::move(params));
            ++updated;
            logPrint(QStringLiteral("[VideoGPS] %1: lat=%2, lng=%3")
                         .arg(QFileInfo(path).fileName(),
                              QString::number(position->lat, 'g', QLocale::FloatingPointShortest),
                              QString::number(position->lng, 'g', QLocale::FloatingPointShortest)));
        } catch (const std::exception& e) {
            // Bad ffprobe JSON or a database error is logged for this file only, and the loop goes
            // on to the next video.
            logPrint(QStringLiteral("[VideoGPS] Errore %1: %2").arg(path, QString::fromUtf8(e.what())));
        }
    }
    logPrint(QStringLiteral("[VideoGPS] Aggiornati %1 video con GPS da disco").arg(updated));
    // Pins are reloaded once, at the end, and only when at least one row changed.
    if (updated > 0 && !m_state.isDisposed())
        co_await m_state.refreshPinsFromDb();
}

} // namespace gavrello
