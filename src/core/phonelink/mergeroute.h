#pragma once

#include "phonelink/httprequest.h"
#include "phonelink/httpresponse.h"

#include <QCoroTask>
#include <QStringList>

class QThreadPool;

namespace gavrello {

class ApiDispatcher;
class AppState;
class SyncFollowUp;

// `/merge`: the phone's catalogue (files, copies, tags, deletions) goes into the PC's, and the
// last request of a sync cycle gets the PC's catalogue back. Any failure is answered 500 with
// its text; what the deletions everywhere did before it stays done.
class MergeRoute {
public:
    MergeRoute(AppState& state, QThreadPool& workers, SyncFollowUp& followUp);

    void registerIn(ApiDispatcher& dispatcher);
    QCoro::Task<HttpResponse> handle(HttpRequest request);

private:
    QCoro::Task<HttpResponse> merge(HttpRequest request);
    QCoro::Task<> deleteEverywhere(QStringList hashes);
    QCoro::Task<HttpResponse> answer(qint64 lastSyncTs, qsizetype deletedIds);

    AppState& m_state;
    QThreadPool& m_workers;
    SyncFollowUp& m_followUp;
};

} // namespace gavrello
