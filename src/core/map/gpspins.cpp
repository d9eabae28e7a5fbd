// The map's pins: every positioned photo and video with its preferred copy, its number of copies
// and whether a backup holds it. One statement that groups the copies and joins them to the files
// costs three times the plain reads below, which are joined here instead: files and copies both
// in file id order, tags by hash.

#include "map/pinqueries.h"

#include "catalogue/copyplaces.h"
#include "catalogue/queries.h"
#include "catalogue/sqlconnection.h"
#include "catalogue/sqlcursor.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <numeric>
#include <tuple>

namespace gavrello::pinqueries {

namespace {

// What the copies of one file add up to. The preferred copy is the first present one in the
// order of queries::preferredCopyOrder: copies on non-backup volumes, then the others; within
// each, those under the home folder first.
struct CopyTally {
    static constexpr int kNoPresentCopy = 4;

    int bestRank = kNoPresentCopy;
    QString bestPath;
    QVarLengthArray<int, 4> places;
    bool onBackup = false;

    void add(const CopyPlaces::Place& place, std::optional<bool> isBackup, QByteArrayView status, QByteArrayView path,
             QByteArrayView homePrefix)
    {
        if (!places.contains(place.number))
            places.append(place.number);
        onBackup = onBackup || isBackup == true;
        const bool present = (status == "ok" || status == "local") && !path.isEmpty();
        if (!present)
            return;
        const int rank = (isBackup == false ? 0 : 2) + (path.startsWith(homePrefix) ? 0 : 1);
        if (rank < bestRank) {
            bestRank = rank;
            bestPath = QString::fromUtf8(path);
        }
    }
};

// The positioned photos and videos in id order, and their ids.
struct PositionedFiles {
    std::vector<qint64> ids;
    std::vector<PhotoPin> pins;
};

PositionedFiles positionedFiles(SqlConnection& connection)
{
    PositionedFiles files;
    // Room for every file at once: growing vectors this large costs more than the query.
    connection.forEachRow(QStringLiteral("SELECT COUNT(*) FROM mapped_files"), {}, [&files](const SqlCursor& row) {
        const size_t count = size_t(row.integer(0).value_or(0));
        files.ids.reserve(count);
        files.pins.reserve(count);
    });
    connection.forEachRow(
        QStringLiteral("SELECT id, hash, name, lat, lng, created_at, file_description, media_type, size "
                       "FROM mapped_files WHERE lat IS NOT NULL AND lng IS NOT NULL AND NOT (lat = 0 AND lng = 0) "
                       "AND media_type IN ('photo','video') ORDER BY id"),
        {}, [&files](const SqlCursor& row) {
            PhotoPin& pin = files.pins.emplace_back();
            pin.hash = row.text(1).value_or(QString());
            pin.name = row.text(2).value_or(QString());
            pin.lat = row.real(3).value_or(pin.lat);
            pin.lng = row.real(4).value_or(pin.lng);
            pin.capturedAt = row.integer(5);
            pin.description = row.text(6).value_or(QString());
            // One of the two, by the filter: the shared constants save a string per pin.
            pin.mediaType = row.utf8(7) == "video" ? queries::kVideo : queries::kPhoto;
            pin.size = row.integer(8).value_or(0);
            files.ids.push_back(row.integer(0).value_or(0));
        });
    return files;
}

// Gives each pin its preferred copy, its number of copies and whether a backup holds it.
void addCopies(SqlConnection& connection, PositionedFiles& files, const QString& home)
{
    CopyPlaces places(connection);
    const QByteArray homePrefix = queries::profilePrefix(home).toText().value_or(QString()).toUtf8();
    size_t file = 0;
    CopyTally tally;
    const auto settle = [&] {
        PhotoPin& pin = files.pins[file];
        pin.path = std::move(tally.bestPath);
        pin.copies = int(tally.places.size());
        pin.isSafe = tally.onBackup;
        tally = CopyTally();
    };
    // In the order of the copies' unique index: among equally preferred copies the first wins.
    connection.forEachRow(
        QStringLiteral("SELECT mapped_file_id, device_id, path, status, volume_id FROM file_copies "
                       "ORDER BY mapped_file_id, device_id, path"),
        {}, [&](const SqlCursor& row) {
            const qint64 fileId = row.integer(0).value_or(0);
            while (file < files.ids.size() && files.ids[file] < fileId) {
                settle();
                ++file;
            }
            if (file == files.ids.size() || files.ids[file] != fileId)
                return;
            // A copy without a volume is counted by its device, and is on no backup.
            const bool onVolume = !row.isNull(4);
            const CopyPlaces::Place& place = places.of(onVolume ? row.utf8(4) : row.utf8(1));
            tally.add(place, onVolume ? place.isBackup : std::nullopt, row.utf8(3), row.utf8(2), homePrefix);
        });
    if (file < files.ids.size())
        settle();
}

QHash<QString, QString> joinedTagsByHash(SqlConnection& connection)
{
    QHash<QString, QString> tags;
    connection.forEachRow(QStringLiteral("SELECT file_id, GROUP_CONCAT(tag, '|') FROM file_tags GROUP BY file_id"), {},
                          [&tags](const SqlCursor& row) {
                              tags.insert(row.text(0).value_or(QString()), row.text(1).value_or(QString()));
                          });
    return tags;
}

} // namespace

std::vector<PhotoPin> gpsPins(SqlConnection& connection, const QString& home)
{
    PositionedFiles files = positionedFiles(connection);
    addCopies(connection, files, home);
    const QHash<QString, QString> tags = joinedTagsByHash(connection);
    if (!tags.isEmpty()) {
        for (PhotoPin& pin : files.pins)
            pin.tags = splitTags(tags.value(pin.hash));
    }

    // Newest first, files without a time last, then the higher id first: as an ORDER BY created_at
    // DESC over its index would list them. The pins are moved into that order in place.
    std::vector<size_t> order(files.pins.size());
    std::iota(order.begin(), order.end(), size_t(0));
    const auto sortKey = [&files](size_t i) {
        const std::optional<qint64>& created = files.pins[i].capturedAt;
        return std::tuple(created.has_value(), created.value_or(0), files.ids[i]);
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sortKey(a) > sortKey(b); });
    for (size_t start = 0; start < order.size(); ++start) {
        // Follows the cycle through `start`: position `at` takes the pin from `order[at]`.
        size_t at = start;
        while (order[at] != start) {
            std::swap(files.pins[at], files.pins[order[at]]);
            const size_t next = order[at];
            order[at] = at;
            at = next;
        }
        order[at] = at;
    }
    for (PhotoPin& pin : files.pins)
        pin.capturedAt = knownTime(pin.capturedAt);
    return std::move(files.pins);
}

} // namespace gavrello::pinqueries
