#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace gavrello {

class AppState;
class MediaTools;

struct GeoPosition {
    double lat = 0;
    double lng = 0;
    bool operator==(const GeoPosition&) const = default;
};

// The position in an ISO 6709 text such as "+45.4642+009.1900+120.000/" (the altitude is
// ignored); none when there is none, or when it is exactly (0, 0).
std::optional<GeoPosition> parseIso6709(const QString& text);

// The location tag of ffprobe's JSON output ("location", "location-eng", then the Apple key).
// Throws on output that is not the JSON ffprobe writes.
std::optional<QString> videoLocationTag(const QByteArray& ffprobeJson);

// Gives the videos on the PC that have no position the one their container records.
class VideoGpsExtraction {
public:
    VideoGpsExtraction(AppState& state, MediaTools& tools);

    QCoro::Task<> extractVideoGpsFromDisk();

private:
    AppState& m_state;
    MediaTools& m_tools;
};

} // namespace gavrello
