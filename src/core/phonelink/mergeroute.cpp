#include "phonelink/mergeroute.h"

#include "app/appstate.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "media/thumbcache.h"
#include "phonelink/apidispatcher.h"
#include "phonelink/mergeanswer.h"
#include "phonelink/mergecatalogue.h"
#include "phonelink/mergerequest.h"
#include "phonelink/offloop.h"
#include "phonelink/syncfollowup.h"

#include <QDateTime>
#include <QFile>

namespace gavrello {

namespace {

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// {"error": text}, sent as plain text as the phone expects it.
HttpResponse failure(const QByteArray& error)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["error"] = error.toStdString();
    return HttpResponse::text(500, QByteArray::fromStdString(body.dump()));
}

// JSON already written out.
HttpResponse jsonText(QByteArray json)
{
    HttpResponse response;
    response.contentType = QByteArrayLiteral("application/json");
    response.body = std::move(json);
    return response;
}

// Not coroutines: what they capture is captured outside any coroutine frame. The request body
// is dropped as soon as it is parsed.
QCoro::Task<std::shared_ptr<const MergeRequest>> parseOffLoop(QThreadPool& workers, QByteArray body)
{
    return runOffLoop(workers, [body = std::move(body)]() mutable {
        auto request = std::make_shared<const MergeRequest>(MergeRequest::parse(body));
        body = {};
        return request;
    });
}

// Files that cannot be deleted (missing, phone paths, no access) are left as they are.
QCoro::Task<> removeFilesOffLoop(QThreadPool& workers, QStringList paths)
{
    return runOffLoop(workers, [paths] {
        for (const QString& path : paths)
            QFile::remove(path);
    });
}

} // namespace

MergeRoute::MergeRoute(AppState& state, QThreadPool& workers, SyncFollowUp& followUp)
    : m_state(state)
    , m_workers(workers)
    , m_followUp(followUp)
{
}

void MergeRoute::registerIn(ApiDispatcher& dispatcher)
{
    dispatcher.add(Route::Merge, [this](HttpRequest request) { return handle(std::move(request)); });
}

QCoro::Task<HttpResponse> MergeRoute::handle(HttpRequest request)
{
    QByteArray error;
    try {
        QCoro::Task<HttpResponse> merging = merge(std::move(request));
        co_return co_await std::move(merging);
    } catch (const std::exception& e) {
        error = e.what();
    }
    logPrint(QStringLiteral("Merge error: %1").arg(QString::fromUtf8(error)));
    co_return failure(error);
}

QCoro::Task<HttpResponse> MergeRoute::merge(HttpRequest http)
{
    QCoro::Task<std::shared_ptr<const MergeRequest>> parsing = parseOffLoop(m_workers, std::move(http.body));
    const std::shared_ptr<const MergeRequest> request = co_await std::move(parsing);
    if (!request->deletedEverywhereIds.isEmpty()) {
        QCoro::Task<> deleting = deleteEverywhere(request->deletedEverywhereIds);
        co_await std::move(deleting);
    }

    logPrint(QStringLiteral("[MERGE] tx-start isLast=%1 deletedIds=%2 files=%3")
                 .arg(boolText(request->isLast))
                 .arg(request->deletedIds.size())
                 .arg(request->files.size()));
    QCoro::Task<> writing = m_state.db().transaction(
        [request, syncedAt = now()](SqlConnection& c) { MergeCatalogue::apply(c, *request, syncedAt); });
    co_await std::move(writing);
    logPrint(QStringLiteral("Allineamento db: %1 file%2")
                 .arg(request->files.size())
                 .arg(request->isLast ? QStringLiteral(" (ultimo)") : QString()));

    if (!request->isLast)
        co_return jsonText(QByteArrayLiteral(R"({"status":"ok"})"));
    QCoro::Task<HttpResponse> answering = answer(request->lastSyncTs, request->deletedIds.size());
    co_return co_await std::move(answering);
}

QCoro::Task<> MergeRoute::deleteEverywhere(QStringList hashes)
{
    QCoro::Task<QStringList> listing =
        m_state.db().run([hashes](SqlConnection& c) { return MergeCatalogue::copyPaths(c, hashes); });
    QStringList files = co_await std::move(listing);
    for (const QString& hash : hashes) {
        if (const std::optional<QString> thumbnail = m_state.thumbCache().pathFor(hash))
            files << *thumbnail << ThumbCache::brokenMarker(*thumbnail);
    }
    QCoro::Task<> removingFiles = removeFilesOffLoop(m_workers, std::move(files));
    co_await std::move(removingFiles);
    QCoro::Task<> removing = m_state.db().transaction(
        [hashes, requestedAt = now()](SqlConnection& c) { MergeCatalogue::removeEverywhere(c, hashes, requestedAt); });
    co_await std::move(removing);
}

QCoro::Task<HttpResponse> MergeRoute::answer(qint64 lastSyncTs, qsizetype deletedIds)
{
    logPrint(QStringLiteral("[MERGE] step1: query pcFiles (lastSyncTs=%1, deletedIds=%2)").arg(lastSyncTs).arg(deletedIds));
    // Read and written out in one job of the catalogue's thread, off the Qt loop.
    QCoro::Task<MergeAnswer> writing =
        m_state.db().run([lastSyncTs](SqlConnection& c) { return MergeAnswer::write(c, lastSyncTs); });
    MergeAnswer answer = co_await std::move(writing);
    logPrint(QStringLiteral("[MERGE] step2: pcFiles=%1 righe, query pcTags").arg(answer.pcFiles));
    logPrint(QStringLiteral("[MERGE] step3: pcTags=%1, query safeRows").arg(answer.tags));
    logPrint(QStringLiteral("[MERGE] step4: safeIds=%1, query allCopies").arg(answer.safeIds));
    logPrint(QStringLiteral("[MERGE] step5: allCopies=%1, build response").arg(answer.presentCopies));
    logPrint(QStringLiteral("[MERGE] step6: codifica della risposta in background"));
    logPrint(QStringLiteral("[MERGE] step7: risposta pronta, %1 byte").arg(answer.characters));
    // The map catches up while the answer travels. Not sooner: on a large catalogue the pins'
    // reads and the video positions take seconds of the one catalogue connection and of the
    // processor, and the phone would wait for them.
    m_followUp.refreshPinsAndVideoPositions();
    co_return jsonText(std::move(answer.json));
}

} // namespace gavrello
