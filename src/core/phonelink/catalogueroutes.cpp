/*
 * Answers the phone's catalogue questions: which of its files the PC lacks, which hashes are
 * synced or safe, the volumes, a filtered file list, counts, copies per hash and the last sync
 * time. registerIn binds eight routes to public handlers, each wrapping an answer* coroutine with
 * a fixed fallback through orFallback or, for safe_status, with the error's own text. Each answer*
 * runs one select and builds ordered JSON; the phone's upload list is parsed, and large result
 * lists encoded, on the m_workers pool through runOffLoop, while the volume list is encoded
 * inline. answerNeeded also opens an upload batch on the app state sized to what it asks for.
 */
#include "phonelink/catalogueroutes.h"

#include "app/appstate.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "phonelink/apidispatcher.h"
#include "phonelink/offloop.h"
#include "phonelink/routefallback.h"
#include "phonelink/sqljson.h"
#include "util/error.h"

#include <QSet>

namespace gavrello {

namespace {

using Json = nlohmann::ordered_json;

// The same, with the error's own text as the answer.
QCoro::Task<HttpResponse> orErrorText(QCoro::Task<HttpResponse> work)
{
    // The work is awaited inside the try so its exceptions land in the catch; e.what() is kept and
    // the 500 is built after it, with exactly that text as the body.
    QByteArray error;
    try {
        co_return co_await std::move(work);
    } catch (const std::exception& e) {
        error = e.what();
    }
    co_return HttpResponse::text(500, error);
}

// A value as the phone sent it, for the "{name}|{size}" key: text as it is, anything else as
// JSON writes it (so null is "null", as the catalogue side renders a missing size).
std::string keyPart(const nlohmann::json& value)
{
    // Name "a.jpg" with size 1024 gives "a.jpg" and "1024", so the key is "a.jpg|1024"; a size
    // sent as the string "1024" gives the same key, and a null size gives "a.jpg|null".
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// ids[i] and keys[i] describe the same phone file; both vectors grow together, so their lengths
// always match.
struct NeededRequest {
    std::vector<std::string> ids;
    std::vector<QString> keys;
};

NeededRequest parseNeededRequest(const QByteArray& body)
{
    // Malformed JSON throws here, and at() below throws for an entry without "id", "name" or
    // "size", as get does for a non-string id; any of these fails the whole request into its
    // fallback.
    const auto root = nlohmann::json::parse(body.constBegin(), body.constEnd());
    if (!root.is_object() || !root.contains("files") || !root["files"].is_array())
        throw Error(QStringLiteral("\"files\" mancante o non è una lista"));
    NeededRequest request;
    for (const auto& file : root["files"]) {
        if (!file.is_object())
            throw Error(QStringLiteral("voce di \"files\" non valida"));
        request.ids.push_back(file.at("id").get<std::string>());
        request.keys.push_back(QString::fromStdString(keyPart(file.at("name")) + '|' + keyPart(file.at("size"))));
    }
    return request;
}

// Not a coroutine: the body is captured outside any coroutine frame.
QCoro::Task<NeededRequest> parseOffLoop(QThreadPool& workers, QByteArray body)
{
    // The body is copied into the lambda, which runs on a worker thread; a parse error surfaces
    // where the task is awaited.
    return runOffLoop(workers, [body] { return parseNeededRequest(body); });
}

QString catalogueKey(const SqlRow& row)
{
    // The catalogue side of the key: a NULL size becomes "null", matching keyPart's rendering of
    // JSON null, so "a.jpg" with size 1024 reads "a.jpg|1024" on both sides.
    const std::optional<qint64> size = row.integer(u"size");
    return row.text(u"name").value_or(QString()) + QLatin1Char('|')
        + (size ? QString::number(*size) : QStringLiteral("null"));
}

Json column(const SqlRow& row, QStringView name)
{
    return toJson(row.value(name));
}

QString textOrEmpty(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// Braced JSON literals stay out of the coroutines: g++ 12 miscompiles the arrays they hold.
HttpResponse answerWith(const char* key, Json value)
{
    Json answer = Json::object();
    answer[key] = std::move(value);
    return HttpResponse::json(answer);
}

// A wire key and the catalogue column it carries.
struct Field {
    const char* key;
    QStringView column;
};

// nlohmann::ordered_json keeps insertion order, so the order here is the key order of each object
// sent.
constexpr Field kVolumeFields[] = {{"id", u"id"},         {"label", u"label"},
                                   {"alias", u"alias"},   {"type", u"type"},
                                   {"rootPath", u"root_path"}, {"lastSeen", u"last_seen"},
                                   {"totalSize", u"total_size"}, {"freeSize", u"free_size"}};

constexpr Field kFileFields[] = {{"id", u"id"},          {"fileHash", u"file_hash"}, {"name", u"name"},
                                 {"path", u"path"},      {"folder", u"folder"},      {"size", u"size"},
                                 {"mediaType", u"media_type"}, {"status", u"status"}, {"volumeId", u"volume_id"}};

// The row as one JSON object, keys in the order given.
template <std::size_t N>
Json objectFrom(const SqlRow& row, const Field (&fields)[N])
{
    Json object = Json::object();
    for (const Field& field : fields)
        object[field.key] = toJson(row.value(field.column));
    return object;
}

Json hashOf(const SqlRow& row)
{
    return column(row, u"hash");
}

Json volumeOf(const SqlRow& row)
{
    return objectFrom(row, kVolumeFields);
}

Json fileOf(const SqlRow& row)
{
    return objectFrom(row, kFileFields);
}

// {"<key>": [what `item` makes of each row]}
template <const char* Key, Json (*Item)(const SqlRow&)>
HttpResponse listAnswer(const SqlRows& rows)
{
    Json list = Json::array();
    for (const SqlRow& row : rows)
        list.push_back(Item(row));
    return answerWith(Key, std::move(list));
}

constexpr char kSynced[] = "synced";
constexpr char kVolumes[] = "volumes";
constexpr char kFiles[] = "files";
constexpr char kSafeIds[] = "safe_ids";

HttpResponse safetyAnswer(const SqlRows& rows)
{
    Json safety = Json::object();
    // A NULL hash lands under the empty key and a NULL count becomes 0; the query groups by hash,
    // so no key is written twice.
    for (const SqlRow& row : rows)
        safety[textOrEmpty(row.text(u"hash")).toStdString()] = row.integer(u"copies").value_or(0);
    return answerWith("safety", std::move(safety));
}

// A whole catalogue can be listed: the answer is encoded off the event loop. Not a coroutine,
// so the rows are captured outside any coroutine frame.
QCoro::Task<HttpResponse> encodeOffLoop(QThreadPool& workers, SqlRows rows, HttpResponse (*encode)(const SqlRows&))
{
    // The rows are moved into the lambda and encode runs on a worker thread; the response comes
    // back through the task.
    return runOffLoop(workers, [rows = std::move(rows), encode] { return encode(rows); });
}

HttpResponse statsAnswer(qint64 total, qint64 unsafe)
{
    return HttpResponse::json({{"total", total}, {"unsafe", unsafe}});
}

} // namespace

CatalogueRoutes::CatalogueRoutes(AppState& state, QThreadPool& workers)
    : m_state(state)
    , m_workers(workers)
{
}

void CatalogueRoutes::registerIn(ApiDispatcher& dispatcher)
{
    // Each lambda captures this, so this object must outlive any dispatch through these handlers.
    dispatcher.add(Route::Needed, [this](HttpRequest request) { return needed(std::move(request)); });
    dispatcher.add(Route::Synced, [this](HttpRequest request) { return synced(std::move(request)); });
    dispatcher.add(Route::Volumes, [this](HttpRequest request) { return volumes(std::move(request)); });
    dispatcher.add(Route::Files, [this](HttpRequest request) { return files(std::move(request)); });
    dispatcher.add(Route::Stats, [this](HttpRequest request) { return stats(std::move(request)); });
    dispatcher.add(Route::Safety, [this](HttpRequest request) { return safety(std::move(request)); });
    dispatcher.add(Route::LastSync, [this](HttpRequest request) { return lastSync(std::move(request)); });
    dispatcher.add(Route::SafeStatus, [this](HttpRequest request) { return safeStatus(std::move(request)); });
}

// The fallbacks are the phone's contract: plain text that reads as JSON, or JSON itself.
QCoro::Task<HttpResponse> CatalogueRoutes::needed(HttpRequest request)
{
    // The fallback is status 500 with a body that still parses as an empty list.
    return orFallback(answerNeeded(std::move(request)), HttpResponse::text(500, R"({"needed":[]})"));
}

QCoro::Task<HttpResponse> CatalogueRoutes::synced(HttpRequest)
{
    return orFallback(answerSynced(), HttpResponse::text(500, R"({"synced":[]})"));
}

QCoro::Task<HttpResponse> CatalogueRoutes::volumes(HttpRequest)
{
    return orFallback(answerVolumes(), HttpResponse::text(500, R"({"volumes":[]})"));
}

QCoro::Task<HttpResponse> CatalogueRoutes::files(HttpRequest request)
{
    return orFallback(answerFiles(std::move(request)), HttpResponse::text(500, R"({"files":[]})"),
                      QStringLiteral("Files error: "));
}

QCoro::Task<HttpResponse> CatalogueRoutes::stats(HttpRequest)
{
    return orFallback(answerStats(), HttpResponse::text(500, R"({"total":0,"unsafe":0})"));
}

QCoro::Task<HttpResponse> CatalogueRoutes::safety(HttpRequest)
{
    // Unlike the text fallbacks above, safety and last_sync fall back to JSON responses: an empty
    // object, or zero.
    return orFallback(answerSafety(), HttpResponse::json({{"safety", Json::object()}}));
}

QCoro::Task<HttpResponse> CatalogueRoutes::lastSync(HttpRequest request)
{
    return orFallback(answerLastSync(std::move(request)), HttpResponse::json({{"last_sync", 0}}));
}

QCoro::Task<HttpResponse> CatalogueRoutes::safeStatus(HttpRequest)
{
    return orErrorText(answerSafeStatus());
}

QCoro::Task<HttpResponse> CatalogueRoutes::answerNeeded(HttpRequest request)
{
    // A whole phone library can arrive here: decoded off the event loop.
    const NeededRequest wanted = co_await parseOffLoop(m_workers, request.body);
    // Known means at least one copy on a volume; matching is by name and size, never by hash.
    const SqlRows known = co_await m_state.db().select(QStringLiteral(
        "SELECT mf.name, mf.size FROM mapped_files mf WHERE EXISTS "
        "(SELECT 1 FROM file_copies fc WHERE fc.mapped_file_id = mf.id AND fc.volume_id IS NOT NULL)"));
    QSet<QString> knownKeys;
    knownKeys.reserve(qsizetype(known.size()));
    for (const SqlRow& row : known)
        knownKeys.insert(catalogueKey(row));

    Json needed = Json::array();
    // If the phone sends p1 as "a.jpg" with size 1024 and p2 as "b.jpg" with null size, and only
    // "a.jpg|1024" is known, the answer is ["p2"].
    for (std::size_t i = 0; i < wanted.ids.size(); ++i) {
        if (!knownKeys.contains(wanted.keys[i]))
            needed.push_back(wanted.ids[i]);
    }
    logPrint(QStringLiteral("HTTP /needed: %1 file nuovi su %2").arg(needed.size()).arg(wanted.ids.size()));
    // Only a non-empty answer opens a batch, sized to the number of files asked for; nothing is
    // opened after disposal.
    if (!needed.empty() && !m_state.isDisposed())
        m_state.openUploadBatch(int(needed.size()));
    co_return answerWith("needed", std::move(needed));
}

QCoro::Task<HttpResponse> CatalogueRoutes::answerSynced()
{
    // Parameter lists are built before the co_await: g++ 12 miscompiles braced lists inside one.
    const SqlParams params{queries::kStatusOk};
    // There is no grouping, so a hash with two copies of status ok appears twice in the list.
    const SqlRows rows = co_await m_state.db().select(QStringLiteral(
        "SELECT mf.hash FROM mapped_files mf JOIN file_copies fc ON fc.mapped_file_id = mf.id WHERE fc.status = ?"),
        params);
    logPrint(QStringLiteral("HTTP /synced: invio %1 id").arg(rows.size()));
    // rows is const, so it is copied, not moved, into the encoding task.
    QCoro::Task<HttpResponse> encoding = encodeOffLoop(m_workers, rows, &listAnswer<kSynced, hashOf>);
    co_return co_await std::move(encoding);
}

QCoro::Task<HttpResponse> CatalogueRoutes::answerVolumes()
{
    const SqlRows rows = co_await m_state.db().select(
        QStringLiteral("SELECT id, label, alias, type, root_path, last_seen, total_size, free_size FROM volumes "
                       "ORDER BY rowid"));
    co_return listAnswer<kVolumes, volumeOf>(rows); // a handful of rows
}

QCoro::Task<HttpResponse> CatalogueRoutes::answerFiles(HttpRequest request)
{
    const std::optional<QString> volumeId = request.query(u"volumeId");
    const std::optional<QString> search = request.query(u"search");
    QString sql = QStringLiteral("SELECT fc.id, mf.hash AS file_hash, mf.name, fc.path, fc.folder, mf.size, "
                                 "mf.media_type, fc.status, fc.volume_id FROM file_copies fc "
                                 "JOIN mapped_files mf ON mf.id = fc.mapped_file_id");
    QStringList filters;
    SqlParams params;
    // An empty volumeId or search counts as absent and adds no filter.
    if (volumeId && !volumeId->isEmpty()) {
        filters << QStringLiteral("fc.volume_id = ?");
        params.emplace_back(*volumeId);
    }
    if (search && !search->isEmpty()) {
        // LIKE's own wildcards in the search text stay wildcards.
        filters << QStringLiteral("(mf.name LIKE ? OR fc.folder LIKE ?)");
        // Search "IMG" gives "%IMG%", bound twice: once for the name, once for the folder.
        const QString pattern = QLatin1Char('%') + *search + QLatin1Char('%');
        params.emplace_back(pattern);
        params.emplace_back(pattern);
    }
    if (!filters.isEmpty())
        sql += QStringLiteral(" WHERE ") + filters.join(QStringLiteral(" AND "));

    const SqlRows rows = co_await m_state.db().select(sql, params);
    logPrint(QStringLiteral("Search: %1, risultati: %2").arg(search ? *search : QStringLiteral("null")).arg(rows.size()));
    QCoro::Task<HttpResponse> encoding = encodeOffLoop(m_workers, rows, &listAnswer<kFiles, fileOf>);
    co_return co_await std::move(encoding);
}

QCoro::Task<HttpResponse> CatalogueRoutes::answerStats()
{
    // "unsafe" here counts places, not backups: every file but those with two places or more
    // (files without a copy included). One grouped pass over the copies: a count per file
    // would cost a subquery for each of them.
    const SqlRows rows = co_await m_state.db().select(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM mapped_files) AS total, (SELECT COUNT(*) FROM mapped_files) - "
                       "(SELECT COUNT(*) FROM (SELECT 1 FROM file_copies fc JOIN mapped_files mf "
                       "ON mf.id = fc.mapped_file_id GROUP BY fc.mapped_file_id HAVING %1 >= 2)) AS unsafe")
            .arg(queries::copyCount(QStringLiteral("fc"))));
    // A select with no FROM always returns exactly one row, so at(0) finds one.
    const SqlRow& row = rows.at(0);
    // With 10 files of which 6 are in two places or more, total is 10 and unsafe is 4.
    co_return statsAnswer(row.integer(u"total").value_or(0), row.integer(u"unsafe").value_or(0));
}

QCoro::Task<HttpResponse> CatalogueRoutes::answerSafety()
{
    // The inner join leaves out files with no copy at all, so they are absent from the safety map.
    const SqlRows rows = co_await m_state.db().select(
        QStringLiteral("SELECT mf.hash, %1 AS copies FROM mapped_files mf JOIN file_copies fc "
                       "ON fc.mapped_file_id = mf.id GROUP BY mf.hash")
            .arg(queries::copyCount(QStringLiteral("fc"))));
    QStringList samples;
    // At most three rows are logged, each hash cut to its first 8 characters.
    for (std::size_t i = 0; i < std::min<std::size_t>(rows.size(), 3); ++i)
        samples << QStringLiteral("hash=%1 copies=%2")
                       .arg(textOrEmpty(rows[i].text(u"hash")).left(8))
                       .arg(rows[i].integer(u"copies").value_or(0));
    logPrint(QStringLiteral("Safety sample: [%1]").arg(samples.join(QStringLiteral(", "))));
    QCoro::Task<HttpResponse> encoding = encodeOffLoop(m_workers, rows, &safetyAnswer);
    co_return co_await std::move(encoding);
}

QCoro::Task<HttpResponse> CatalogueRoutes::answerLastSync(HttpRequest request)
{
    const QString deviceId = request.query(u"device_id").value_or(QString());
    // The phone's own id (empty when the query lacks it) and the default phone id, so copies
    // recorded under the default count for every device.
    const SqlParams params{deviceId, queries::kDefaultPhoneDeviceId};
    const SqlRows rows = co_await m_state.db().select(
        QStringLiteral("SELECT MAX(synced_at) AS last FROM file_copies WHERE device_id = ? OR device_id = ?"), params);
    // MAX over no matching rows still gives one row holding NULL, which becomes 0.
    const qint64 last = rows.empty() ? 0 : rows.front().integer(u"last").value_or(0);
    logPrint(QStringLiteral("last_sync per %1: %2").arg(deviceId).arg(last));
    co_return answerWith("last_sync", last);
}

QCoro::Task<HttpResponse> CatalogueRoutes::answerSafeStatus()
{
    const SqlRows rows = co_await m_state.db().select(
        QStringLiteral("SELECT mf.hash FROM mapped_files mf WHERE ") + queries::isSafe(QStringLiteral("mf.id")));
    logPrint(QStringLiteral("safe_status: %1 file sicuri (con is_backup=1)").arg(rows.size()));
    QCoro::Task<HttpResponse> encoding = encodeOffLoop(m_workers, rows, &listAnswer<kSafeIds, hashOf>);
    co_return co_await std::move(encoding);
}

} // namespace gavrello
