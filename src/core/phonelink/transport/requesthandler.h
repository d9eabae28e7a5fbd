#pragma once

#include "phonelink/httprequest.h"
#include "phonelink/httpresponse.h"

#include <QCoroTask>

#include <optional>

namespace gavrello::transport {

// What an HTTP server hands its requests to, on the event loop. The transport calls admit()
// with the head of each request before it reads the body, and handle() only for an admitted
// request, with its body.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;

    // A refusal to send instead of reading the body, or none to go on.
    virtual std::optional<HttpResponse> admit(const HttpRequest& head) = 0;
    virtual QCoro::Task<HttpResponse> handle(HttpRequest request) = 0;
};

} // namespace gavrello::transport
