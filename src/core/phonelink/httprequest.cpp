/*
 * Splits a raw request target into path and query and looks headers up by name; the path is left
 * undecoded.
 */
#include "phonelink/httprequest.h"

namespace gavrello {

namespace {
QByteArray pathOf(const QByteArray& target)
{
    // The query starts at the first '?', e.g. "/files?vol=2" has the path "/files".
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}
} // namespace

QString HttpRequest::relativePath() const
{
    const QByteArray path = pathOf(target);
    return QString::fromUtf8(path.startsWith('/') ? path.mid(1) : path);
}

std::optional<QString> HttpRequest::query(QStringView name) const
{
    const qsizetype start = target.indexOf('?');
    if (start < 0)
        return std::nullopt;
    // '+' becomes a space before percent-decoding, so "%2B" still yields a literal plus.
    const auto decode = [](QByteArray text) {
        return QString::fromUtf8(QByteArray::fromPercentEncoding(text.replace('+', ' ')));
    };
    for (const QByteArray& pair : target.mid(start + 1).split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = equals < 0 ? pair : pair.left(equals);
        // Keys are decoded too and the first match wins; a bare "flag" with no '=' gives an empty
        // string, not none.
        if (decode(key) == name)
            return equals < 0 ? QString() : decode(pair.mid(equals + 1));
    }
    return std::nullopt;
}

std::optional<QString> HttpRequest::header(const QByteArray& name) const
{
    const auto it = headers.constFind(name);
    return it == headers.constEnd() ? std::nullopt : std::optional<QString>(QString::fromUtf8(*it));
}

} // namespace gavrello
