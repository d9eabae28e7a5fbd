#pragma once

#include "map/photopin.h"

#include <QString>

#include <optional>
#include <vector>

namespace gavrello {

class SqlConnection;

// The rectangle of the map a message reports.
struct AreaBounds {
    double latMin = -90;
    double latMax = 90;
    double lngMin = -180;
    double lngMax = 180;

    bool coversWholeWorld() const { return latMin <= -89.9 && latMax >= 89.9 && lngMin <= -179.9 && lngMax >= 179.9; }
    bool contains(const PhotoPin& pin) const
    {
        return latMin <= pin.lat && pin.lat <= latMax && lngMin <= pin.lng && pin.lng <= lngMax;
    }
    bool operator==(const AreaBounds&) const = default;
};

enum class SearchMatch { Partial, ExactName };

// The catalogue queries behind the map and the side panel. `home` is the user's home folder,
// whose copies are preferred.
namespace pinqueries {

// Every positioned photo and video, newest first.
std::vector<PhotoPin> gpsPins(SqlConnection& connection, const QString& home);
// The newest 2,000 photos and videos, leaving out those only found in Download folders.
std::vector<PhotoPin> recentFiles(SqlConnection& connection, const QString& home);
// The newest 2,000 photos inside `bounds`.
std::vector<PhotoPin> areaPins(SqlConnection& connection, const AreaBounds& bounds, const QString& home);
// The newest 500 files whose name (or, in partial mode, tag, description, folder or path)
// matches `text`, which is trimmed and compared in lower case.
std::vector<PhotoPin> searchPins(SqlConnection& connection, const QString& text, SearchMatch match,
                                 const QString& home);
// Files on the PC (non-backup volume, not a phone path) with no copy on a backup volume.
int unsafeCount(SqlConnection& connection);
// A present copy of the file to open, home copies first.
std::optional<QString> openablePath(SqlConnection& connection, const QString& hash, const QString& home);

} // namespace pinqueries
} // namespace gavrello
