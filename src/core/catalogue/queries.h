#pragma once

#include "catalogue/sqlvalue.h"

#include <QString>

#include <optional>

namespace gavrello {

class SqlConnection;

// The catalogue's shared query idioms. Every feature that counts copies, decides safety,
// picks the copy to open or records files uses them from here, so they cannot drift apart.
namespace queries {

// Copy status values: the only two ever stored.
inline const QString kStatusOk = QStringLiteral("ok");       // a copy on a backup volume
inline const QString kStatusLocal = QStringLiteral("local"); // every other copy
inline QString copyStatusFor(bool onBackupVolume) { return onBackupVolume ? kStatusOk : kStatusLocal; }

// Media type values.
inline const QString kPhoto = QStringLiteral("photo");
inline const QString kVideo = QStringLiteral("video");
inline const QString kAudio = QStringLiteral("audio");
inline const QString kDocument = QStringLiteral("document");
inline const QString kOther = QStringLiteral("other");

// Device id of phone copies whose request named no device.
inline const QString kDefaultPhoneDeviceId = QStringLiteral("android");

// 1. Copy count: distinct places holding a copy (a copy's place is its volume, else its
//    device). `copies` names the file_copies table or its alias in the enclosing query.
QString copyCount(const QString& copies = QStringLiteral("file_copies"));

// 2. Safe file: 1 when a copy lies on a backup volume, else 0.
QString isSafe(const QString& fileIdExpression);
// The same, per file, as an aggregate over copies joined LEFT to `volumes`.
inline const QString kIsSafeAggregate = QStringLiteral("MAX(CASE WHEN volumes.is_backup = 1 THEN 1 ELSE 0 END)");

// 3. Preferred copy: copies on non-backup volumes first, then those under the user's home
//    folder. The ordering takes one parameter, profilePrefix(home).
QString preferredCopyOrder(const QString& copies, const QString& volumes);
// Its second half alone: copies under the home folder first (one parameter: profilePrefix).
QString profileFirstOrder(const QString& copies);
SqlValue profilePrefix(const QString& homeFolder);
// A scalar subquery giving the preferred present copy's path (one parameter: profilePrefix).
QString preferredCopyPath(const QString& fileIdExpression);
std::optional<QString> preferredCopyPathOf(SqlConnection& connection, qint64 mappedFileId, const QString& homeFolder);

// 4. Phone-path filter.
bool isPhonePath(QStringView path);
// The condition that keeps only copies on the PC (non-empty, non-phone paths).
QString pcPathFilter(const QString& copies = QStringLiteral("file_copies"));

// 5. Unsafe file: a copy on the PC on a non-backup volume and no copy on a backup volume.
QString isUnsafe(const QString& fileIdExpression);

// What the upserts record about one content.
struct MappedFileRecord {
    QString hash;
    QString name;
    std::optional<qint64> size;
    std::optional<qint64> createdAt;
    std::optional<double> lat;
    std::optional<double> lng;
    QString mediaType;
    std::optional<QString> ownerDeviceId;
};

// 6. Full upsert: a known hash keeps its position unless a new one is given, keeps a size or
//    date that the new values would blank out, and takes the newest name.
void upsertMappedFile(SqlConnection& connection, const MappedFileRecord& file);
// 7. Position-only upsert: a known hash changes only its position (when one is given).
void upsertMappedFilePosition(SqlConnection& connection, const MappedFileRecord& file);

// A copy on a PC volume.
struct VolumeCopyRecord {
    QString volumeId;
    QString path;
    QString folder;
    QString status;
    qint64 syncedAt = 0;
};

// 8. Standard insert of a volume copy; recording the same copy again changes nothing.
void insertVolumeCopy(SqlConnection& connection, qint64 mappedFileId, const VolumeCopyRecord& copy);
// The same, looking the mapped file up by hash in the statement itself.
void insertVolumeCopyByHash(SqlConnection& connection, const QString& hash, const VolumeCopyRecord& copy);

// 9. Phone copy upsert.
void upsertPhoneCopy(SqlConnection& connection, const QString& hash, const QString& deviceId, const QString& path,
                     const QString& folder, qint64 syncedAt);

// 10. Tag attach: the dictionary counts every attach, even of a tag already attached.
void attachTag(SqlConnection& connection, const QString& hash, const QString& tag);

// 11. Removal of a content: its copies, its tags, then its row.
void removeContent(SqlConnection& connection, const QString& hash);

} // namespace queries
} // namespace gavrello
