/*
 * Turns catalogue values into pin fields and writes the map page's pin array by hand. splitTags
 * and knownTime normalise the joined tags and times read by the query code, while pinObjectsJson
 * skips pins whose coordinates are NaN and formats each known time through localTimeText.
 */
#include "map/photopin.h"

#include "util/jsontext.h"

#include <QDateTime>
#include <QLocale>

#include <cstdio>
#include <string>

namespace gavrello {

QStringList splitTags(const std::optional<QString>& joined)
{
    // Checked first because splitting empty text yields one empty tag rather than none; "a|b"
    // gives two tags.
    if (!joined || joined->isEmpty())
        return {};
    return joined->split(QLatin1Char('|'));
}

namespace {

// "yyyy-MM-dd HH:mm:ss.zzz" in local time, without parsing a format for every pin.
QByteArray localTimeText(qint64 epochMillis)
{
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(epochMillis);
    const QDate date = moment.date();
    const QTime time = moment.time();
    // A four-digit year gives 23 characters, well inside the buffer; snprintf's return value is
    // the written length.
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", date.year(), date.month(),
                                     date.day(), time.hour(), time.minute(), time.second(), time.msec());
    return QByteArray(text, length);
}

} // namespace

std::optional<qint64> knownTime(std::optional<qint64> epochMillis)
{
    // Zero and negative times count as unknown: 0 gives none, 1 stays 1.
    if (!epochMillis || *epochMillis < 1)
        return std::nullopt;
    return epochMillis;
}

QByteArray pinObjectsJson(const std::vector<PhotoPin>& pins)
{
    // Written straight out: a JSON object per pin built and then dumped costs most of a
    // refresh of 100,000 pins.
    using jsontext::appendKey;
    using jsontext::appendString;
    std::string out = "[";
    // An estimate of one pin's text; the string still grows if pins run longer.
    out.reserve(pins.size() * 160);
    bool first = true;
    for (const PhotoPin& pin : pins) {
        if (!pin.hasPosition())
            continue;
        // `first` rather than the loop index decides the comma, because skipped pins would
        // otherwise leave a leading comma.
        out += first ? "{" : ",{";
        first = false;
        appendKey(out, "id");
        appendString(out, pin.hash.toUtf8());
        appendKey(out.append(","), "lat");
        out += QByteArray::number(pin.lat, 'g', QLocale::FloatingPointShortest).toStdString();
        appendKey(out.append(","), "lng");
        out += QByteArray::number(pin.lng, 'g', QLocale::FloatingPointShortest).toStdString();
        appendKey(out.append(","), "name");
        appendString(out, pin.name.toUtf8());
        appendKey(out.append(","), "date");
        // A pin without a time gets an empty date string, not null.
        appendString(out, pin.capturedAt ? localTimeText(*pin.capturedAt) : QByteArray());
        appendKey(out.append(","), "copies");
        out += std::to_string(pin.copies);
        appendKey(out.append(","), "isSafe");
        out += pin.isSafe ? "true}" : "false}";
    }
    out += ']';
    return QByteArray::fromStdString(out);
}

} // namespace gavrello
