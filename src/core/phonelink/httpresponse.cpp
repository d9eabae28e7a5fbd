/*
 * Factories filling HttpResponse's fields in declaration order: status, content type, body, extra
 * headers and an empty bodyFile, so each body is sent from memory.
 */
#include "phonelink/httpresponse.h"

namespace gavrello {

HttpResponse HttpResponse::json(const nlohmann::ordered_json& value, int status)
{
    return {status, QByteArrayLiteral("application/json"), QByteArray::fromStdString(value.dump()), {}, {}};
}

HttpResponse HttpResponse::text(int status, QByteArray body)
{
    return {status, QByteArrayLiteral("text/plain; charset=utf-8"), std::move(body), {}, {}};
}

HttpResponse HttpResponse::jpeg(QByteArray bytes)
{
    // Only jpeg adds a header; 86400 seconds is one day.
    return {200, QByteArrayLiteral("image/jpeg"), std::move(bytes), {{"Cache-Control", "public, max-age=86400"}}, {}};
}

HttpResponse HttpResponse::notFound()
{
    return text(404, QByteArrayLiteral("Not found"));
}

HttpResponse HttpResponse::unauthorized()
{
    // Unlike the other failures, unauthorized is sent as JSON, with status 403.
    return json({{"error", "unauthorized"}}, 403);
}

HttpResponse HttpResponse::badRequest()
{
    return text(400, QByteArrayLiteral("Bad Request"));
}

HttpResponse HttpResponse::internalError()
{
    return text(500, QByteArrayLiteral("Internal Server Error"));
}

} // namespace gavrello
