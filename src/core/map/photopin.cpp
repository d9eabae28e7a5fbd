#include "map/photopin.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace gavrello {

QStringList splitTags(const std::optional<QString>& joined)
{
    if (!joined || joined->isEmpty())
        return {};
    return joined->split(QLatin1Char('|'));
}

std::optional<qint64> knownTime(std::optional<qint64> epochMillis)
{
    if (!epochMillis || *epochMillis < 1)
        return std::nullopt;
    return epochMillis;
}

QByteArray pinObjectsJson(const std::vector<PhotoPin>& pins)
{
    QJsonArray objects;
    for (const PhotoPin& pin : pins) {
        if (!pin.hasPosition())
            continue;
        objects.append(QJsonObject{
            {QStringLiteral("id"), pin.hash},
            {QStringLiteral("lat"), pin.lat},
            {QStringLiteral("lng"), pin.lng},
            {QStringLiteral("name"), pin.name},
            {QStringLiteral("date"),
             pin.capturedAt ? QDateTime::fromMSecsSinceEpoch(*pin.capturedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                            : QString()},
            {QStringLiteral("copies"), pin.copies},
            {QStringLiteral("isSafe"), pin.isSafe},
        });
    }
    return QJsonDocument(objects).toJson(QJsonDocument::Compact);
}

} // namespace gavrello
