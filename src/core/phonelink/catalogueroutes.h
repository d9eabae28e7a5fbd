#pragma once

#include "phonelink/httprequest.h"
#include "phonelink/httpresponse.h"

#include <QCoroTask>

class QThreadPool;

namespace gavrello {

class ApiDispatcher;
class AppState;

// The routes through which the phone reads the PC's catalogue, and `/needed`, which also
// opens an upload batch. Each answers its own failure with the route's fixed fallback.
class CatalogueRoutes {
public:
    CatalogueRoutes(AppState& state, QThreadPool& workers);

    void registerIn(ApiDispatcher& dispatcher);

    QCoro::Task<HttpResponse> needed(HttpRequest request);
    QCoro::Task<HttpResponse> synced(HttpRequest request);
    QCoro::Task<HttpResponse> volumes(HttpRequest request);
    QCoro::Task<HttpResponse> files(HttpRequest request);
    QCoro::Task<HttpResponse> stats(HttpRequest request);
    QCoro::Task<HttpResponse> safety(HttpRequest request);
    QCoro::Task<HttpResponse> lastSync(HttpRequest request);
    QCoro::Task<HttpResponse> safeStatus(HttpRequest request);

private:
    QCoro::Task<HttpResponse> answerNeeded(HttpRequest request);
    QCoro::Task<HttpResponse> answerSynced();
    QCoro::Task<HttpResponse> answerVolumes();
    QCoro::Task<HttpResponse> answerFiles(HttpRequest request);
    QCoro::Task<HttpResponse> answerStats();
    QCoro::Task<HttpResponse> answerSafety();
    QCoro::Task<HttpResponse> answerLastSync(HttpRequest request);
    QCoro::Task<HttpResponse> answerSafeStatus();

    AppState& m_state;
    QThreadPool& m_workers;
};

} // namespace gavrello
