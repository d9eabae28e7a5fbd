#pragma once

#include "phonelink/httpresponse.h"

#include <QCoroTask>
#include <QString>

namespace gavrello {

// A route's own failure answer: `fallback` when `work` throws; `logPrefix`, when given, is
// written to the log with the error after it.
QCoro::Task<HttpResponse> orFallback(QCoro::Task<HttpResponse> work, HttpResponse fallback, QString logPrefix = {});

} // namespace gavrello
