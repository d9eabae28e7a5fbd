#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace gavrello {

// One HTTP answer, built by a handler on the event loop and written by the transport.
struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers; // besides Content-Type
    // When set, the body is this file, streamed by the transport as it writes (Content-Length
    // is its size): a whole video never has to sit in memory.
    QString bodyFile;

    // "application/json", compact UTF-8.
    static HttpResponse json(const nlohmann::ordered_json& value, int status = 200);
    // Plain text; the fallback bodies of failed routes are JSON-looking text sent this way.
    static HttpResponse text(int status, QByteArray body);
    // 200 "image/jpeg", cacheable by the client for a day.
    static HttpResponse jpeg(QByteArray bytes);

    static HttpResponse notFound();       // 404 "Not found"
    static HttpResponse unauthorized();   // 403 {"error":"unauthorized"}
    static HttpResponse badRequest();     // 400 "Bad Request"
    static HttpResponse internalError();  // 500 "Internal Server Error"
};

} // namespace gavrello
