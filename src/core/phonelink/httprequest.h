#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace gavrello {

// One HTTP request as the transport hands it to the handlers: no sockets, no library types.
struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent: path and query
    QHash<QByteArray, QByteArray> headers; // names in lower case; the first occurrence wins
    QByteArray body;
    QString remoteAddress;

    // The path without its leading slash and without the query, not decoded: "/stats" → "stats",
    // "//stats" → "/stats".
    QString relativePath() const;
    // A query parameter, percent-decoded ("+" is a space, as in forms); absent → none.
    std::optional<QString> query(QStringView name) const;
    // A header by its lower-case name.
    std::optional<QString> header(const QByteArray& name) const;
};

} // namespace gavrello
