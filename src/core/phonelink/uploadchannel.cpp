/*
 * Turns one request buffer from the upload server into at most one answer. handle() wraps serve()
 * so that any exception is logged through failed() and yields no answer. serve() parses the bytes
 * on a worker thread and checks device id and token against the paired devices. It then dispatches
 * on the command: ping and the two listings are answered here from the catalogue, and the two file
 * commands go to the FileReceiver. The answers are compact JSON objects.
 */
#include "phonelink/uploadchannel.h"

#include "app/appstate.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "phonelink/jsonfields.h"
#include "phonelink/offloop.h"
#include "phonelink/trusteddevicesstore.h"

#include <QSet>

namespace gavrello {

namespace {

using Json = nlohmann::ordered_json;

QByteArray listAnswer(const char* key, Json list)
{
    // For example, key "needed" with ["a"] gives {"needed":["a"]}.
    Json answer = Json::object();
    answer[key] = std::move(list);
    return QByteArray::fromStdString(answer.dump());
}

QByteArray unauthorizedAnswer()
{
    return QByteArrayLiteral(R"({"status":"error","error":"unauthorized"})");
}

QByteArray pongAnswer()
{
    return QByteArrayLiteral(R"({"status":"pong"})");
}

// Not a coroutine: the bytes are captured outside any coroutine frame. The request keeps only
// the Base64 text of a file among them.
QCoro::Task<UploadRequest> parseOffLoop(QThreadPool& workers, QByteArray bytes)
{
    // The lambda owns the bytes, so the buffer stays alive on the worker thread while it is
    // parsed.
    return runOffLoop(workers, [bytes = std::move(bytes)]() mutable { return UploadRequest::parse(std::move(bytes)); });
}

std::vector<QString> requestedIds(const nlohmann::json& body)
{
    std::vector<QString> ids;
    // Each entry must be an object with an id; any other entry fails the whole request.
    for (const nlohmann::json& entry : jsonfields::array(body, "files", true)) {
        if (!entry.is_object())
            throw Error(QStringLiteral("voce di \"files\" non valida"));
        ids.push_back(jsonfields::requiredText(entry, "id"));
    }
    return ids;
}

} // namespace

UploadChannel::UploadChannel(AppState& state, const TrustedDevicesStore& devices, QThreadPool& workers,
                             SyncFollowUp& followUp)
    : m_state(state)
    , m_devices(devices)
    , m_workers(workers)
    , m_receiver(state, workers, followUp)
{
}

QCoro::Task<std::optional<QByteArray>> UploadChannel::handle(QByteArray request)
{
    try {
        // The task is made and awaited inside the try, so an exception from either serve() or its
        // awaiting is caught here.
        QCoro::Task<std::optional<QByteArray>> serving = serve(std::move(request));
        co_return co_await std::move(serving);
    } catch (const std::exception& e) {
        failed(QString::fromUtf8(e.what()));
    }
    // Reached only after a failure; the answer is then absent.
    co_return std::nullopt;
}

void UploadChannel::failed(QString reason)
{
    logPrint(QStringLiteral("Errore TCP: %1").arg(reason));
}

QCoro::Task<std::optional<QByteArray>> UploadChannel::serve(QByteArray bytes)
{
    logPrint(QStringLiteral("Buffer ricevuto: %1 bytes").arg(bytes.size()));
    QCoro::Task<UploadRequest> parsing = parseOffLoop(m_workers, std::move(bytes));
    // Parsing runs off the Qt loop; the coroutine resumes here with the request.
    UploadRequest request = co_await std::move(parsing);
    // The credentials are checked before the command is looked at, so an unpaired device gets only
    // the unauthorized answer, even for ping.
    if (!m_devices.isValid(request.deviceId, request.token))
        co_return unauthorizedAnswer();

    logPrint(QStringLiteral("Comando ricevuto: %1").arg(request.command));
    if (request.command == u"ping")
        co_return pongAnswer();
    if (request.command == u"list_new_files") {
        QCoro::Task<QByteArray> listing = listNewFiles(std::move(request.body));
        co_return co_await std::move(listing);
    }
    if (request.command == u"list_synced_files") {
        QCoro::Task<QByteArray> listing = listSyncedFiles();
        co_return co_await std::move(listing);
    }
    if (request.command == u"send_file") {
        QCoro::Task<QByteArray> receiving = m_receiver.sendFile(std::move(request));
        co_return co_await std::move(receiving);
    }
    if (request.command == u"send_file_chunk") {
        QCoro::Task<QByteArray> receiving = m_receiver.sendFileChunk(std::move(request));
        co_return co_await std::move(receiving);
    }
    co_return std::nullopt; // an unknown command gets no answer
}

QCoro::Task<QByteArray> UploadChannel::listNewFiles(nlohmann::json body)
{
    // The list is read before the database query, so a malformed list fails without touching the
    // catalogue.
    const std::vector<QString> requested = requestedIds(body);
    const SqlRows rows = co_await m_state.db().select(QStringLiteral("SELECT hash FROM mapped_files"));
    QSet<QString> known;
    known.reserve(qsizetype(rows.size()));
    for (const SqlRow& row : rows)
        known.insert(row.text(u"hash").value_or(QString()));
    logPrint(QStringLiteral("DB ha %1 hash").arg(known.size()));
    logPrint(QStringLiteral("fileList: %1 file").arg(requested.size()));
    Json needed = Json::array();
    // The answer keeps the phone's order and its repeats. For example, [a, b, a] with only b known
    // gives [a, a].
    for (const QString& id : requested) {
        if (!known.contains(id))
            needed.push_back(id.toStdString());
    }
    logPrint(QStringLiteral("list_new_files: %1 file nuovi su %2").arg(needed.size()).arg(requested.size()));
    co_return listAnswer("needed", std::move(needed));
}

QCoro::Task<QByteArray> UploadChannel::listSyncedFiles()
{
    QByteArray answer;
    try {
        const SqlParams params{queries::kStatusOk};
        const SqlRows rows = co_await m_state.db().select(
            QStringLiteral("SELECT DISTINCT mf.hash FROM mapped_files mf JOIN file_copies fc "
                           "ON fc.mapped_file_id = mf.id WHERE fc.status = ?"),
            params);
        logPrint(QStringLiteral("list_synced_files: invio %1 id").arg(rows.size()));
        Json synced = Json::array();
        for (const SqlRow& row : rows)
            synced.push_back(row.text(u"hash").value_or(QString()).toStdString());
        answer = listAnswer("synced", std::move(synced));
    } catch (const std::exception& e) {
        logPrint(QStringLiteral("list_synced_files errore: %1").arg(QString::fromUtf8(e.what())));
        // A failed query still gets an answer, an empty list. Errors in the other commands instead
        // end without an answer.
        answer = listAnswer("synced", Json::array());
    }
    // The channel closes the connection right after this answer.
    logPrint(QStringLiteral("list_synced_files: socket chiuso"));
    co_return answer;
}

} // namespace gavrello
