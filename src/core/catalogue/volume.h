#pragma once

#include "catalogue/sqlrow.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace gavrello {

class SqlConnection;

// A row of `volumes`: a drive or a folder root of the PC.
struct Volume {
    QString id;
    QString label;
    std::optional<QString> alias;
    QString type;
    QString rootPath;
    std::optional<QString> serialNumber;
    // The folder the drive is scanned from; none means the drive is never scanned.
    std::optional<QString> scanFrom;
    bool ignored = false;
    std::optional<qint64> lastSeen;
    std::optional<qint64> lastScanned;
    std::optional<qint64> totalSize;
    std::optional<qint64> freeSize;
    bool isBackup = false;
    std::optional<QString> backupPath;
    bool isReadOnly = false;

    static Volume fromRow(const SqlRow& row);
    bool operator==(const Volume&) const = default;
};

// The columns an update may change (the id never changes).
enum class VolumeColumn {
    Label,
    Alias,
    Type,
    RootPath,
    SerialNumber,
    ScanFrom,
    Ignored,
    LastSeen,
    LastScanned,
    TotalSize,
    FreeSize,
    IsBackup,
    BackupPath,
    IsReadOnly,
};
using VolumeChanges = std::vector<std::pair<VolumeColumn, SqlValue>>;

// Typed access to `volumes`. A condition is the program's own SQL with `?` placeholders.
std::vector<Volume> readVolumes(SqlConnection& connection);
std::optional<Volume> readVolumeWhere(SqlConnection& connection, const QString& condition, const SqlParams& params);
void insertVolume(SqlConnection& connection, const Volume& volume);
void updateVolumesWhere(SqlConnection& connection, const VolumeChanges& changes, const QString& condition,
                        const SqlParams& params);

} // namespace gavrello
