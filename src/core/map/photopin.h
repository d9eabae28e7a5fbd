#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace gavrello {

class SqlRow;

// One file as the map, the side panel and the detail panel see it. Never changed once built:
// lists of pins are replaced, not edited.
struct PhotoPin {
    QString hash;
    QString path; // the preferred copy, empty when there is none
    QString name;
    double lat = std::numeric_limits<double>::quiet_NaN();
    double lng = std::numeric_limits<double>::quiet_NaN();
    std::optional<qint64> capturedAt; // epoch milliseconds
    int copies = 0;
    bool isSafe = false;
    qint64 size = 0;
    QString description;
    QStringList tags;
    QString mediaType = QStringLiteral("photo");

    bool hasPosition() const { return !std::isnan(lat) && !std::isnan(lng); }
};

// The tags of a row as the pin queries join them ("a|b"); empty text gives no tags.
QStringList splitTags(const std::optional<QString>& joined);
// A catalogue time (epoch milliseconds), none when absent or not above 0.
std::optional<qint64> knownTime(std::optional<qint64> epochMillis);

// The pin objects of the map page (id, lat, lng, name, date, copies, isSafe) as a JSON array,
// for the pins that have a position.
QByteArray pinObjectsJson(const std::vector<PhotoPin>& pins);

} // namespace gavrello
