/*
 * Maps the `volumes` table to Volume values and back. fromRow turns one selected row into a
 * Volume, and readVolumes and readVolumeWhere pass every row of the same `SELECT *` through it.
 * insertVolume writes all fifteen columns. updateVolumesWhere writes only the columns listed in a
 * VolumeChanges, naming them through columnName. Conditions are SQL text from the caller; their
 * `?` placeholders are bound from the caller's params, placed after any values this code adds.
 */
#include "catalogue/volume.h"

#include "catalogue/sqlconnection.h"

namespace gavrello {

namespace {

// Gives the column name for each VolumeColumn and is used only to build the SET list of
// updateVolumesWhere. A value outside the enum reaches Q_UNREACHABLE.
QString columnName(VolumeColumn column)
{
    switch (column) {
    case VolumeColumn::Label: return QStringLiteral("label");
    case VolumeColumn::Alias: return QStringLiteral("alias");
    case VolumeColumn::Type: return QStringLiteral("type");
    case VolumeColumn::RootPath: return QStringLiteral("root_path");
    case VolumeColumn::SerialNumber: return QStringLiteral("serial_number");
    case VolumeColumn::ScanFrom: return QStringLiteral("scan_from");
    case VolumeColumn::Ignored: return QStringLiteral("ignored");
    case VolumeColumn::LastSeen: return QStringLiteral("last_seen");
    case VolumeColumn::LastScanned: return QStringLiteral("last_scanned");
    case VolumeColumn::TotalSize: return QStringLiteral("total_size");
    case VolumeColumn::FreeSize: return QStringLiteral("free_size");
    case VolumeColumn::IsBackup: return QStringLiteral("is_backup");
    case VolumeColumn::BackupPath: return QStringLiteral("backup_path");
    case VolumeColumn::IsReadOnly: return QStringLiteral("is_read_only");
    }
    Q_UNREACHABLE();
}

const QString kSelectVolumes = QStringLiteral("SELECT * FROM volumes");

bool flag(const SqlRow& row, QStringView column)
{
    // A NULL or absent integer counts as 0, so such a flag reads false; any non-zero number reads
    // true.
    return row.integer(column).value_or(0) != 0;
}

} // namespace

Volume Volume::fromRow(const SqlRow& row)
{
    Volume volume;
    // The columns held as plain QString (id, label, type, root_path) become an empty string when
    // NULL, while the optional fields keep NULL as none.
    volume.id = row.text(u"id").value_or(QString());
    volume.label = row.text(u"label").value_or(QString());
    volume.alias = row.text(u"alias");
    volume.type = row.text(u"type").value_or(QString());
    volume.rootPath = row.text(u"root_path").value_or(QString());
    volume.serialNumber = row.text(u"serial_number");
    volume.scanFrom = row.text(u"scan_from");
    volume.ignored = flag(row, u"ignored");
    volume.lastSeen = row.integer(u"last_seen");
    volume.lastScanned = row.integer(u"last_scanned");
    volume.totalSize = row.integer(u"total_size");
    volume.freeSize = row.integer(u"free_size");
    volume.isBackup = flag(row, u"is_backup");
    volume.backupPath = row.text(u"backup_path");
    volume.isReadOnly = flag(row, u"is_read_only");
    return volume;
}

std::vector<Volume> readVolumes(SqlConnection& connection)
{
    std::vector<Volume> volumes;
    for (const SqlRow& row : connection.select(kSelectVolumes))
        volumes.push_back(Volume::fromRow(row));
    return volumes;
}

std::optional<Volume> readVolumeWhere(SqlConnection& connection, const QString& condition, const SqlParams& params)
{
    // The condition is appended verbatim after WHERE and the params bind to its placeholders.
    // LIMIT 1 keeps at most one row, so several matches still give a single Volume.
    const SqlRows rows = connection.select(kSelectVolumes + QStringLiteral(" WHERE ") + condition
                                               + QStringLiteral(" LIMIT 1"),
                                           params);
    if (rows.empty())
        return std::nullopt;
    return Volume::fromRow(rows.front());
}

void insertVolume(SqlConnection& connection, const Volume& volume)
{
    // The fifteen column names, fifteen placeholders and fifteen values must stay in the same
    // order, since the values bind by position.
    connection.execute(QStringLiteral(
                           "INSERT INTO volumes (id, label, alias, type, root_path, serial_number, scan_from, "
                           "ignored, last_seen, last_scanned, total_size, free_size, is_backup, backup_path, "
                           "is_read_only) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {volume.id, volume.label, volume.alias, volume.type, volume.rootPath, volume.serialNumber,
                        volume.scanFrom, volume.ignored, volume.lastSeen, volume.lastScanned, volume.totalSize,
                        volume.freeSize, volume.isBackup, volume.backupPath, volume.isReadOnly});
}

void updateVolumesWhere(SqlConnection& connection, const VolumeChanges& changes, const QString& condition,
                        const SqlParams& params)
{
    // With no changes the statement would read `SET  WHERE`, so nothing is run.
    if (changes.empty())
        return;
    QStringList assignments;
    SqlParams values;
    for (const auto& [column, value] : changes) {
        assignments.append(columnName(column) + QStringLiteral(" = ?"));
        values.push_back(value);
    }
    // The SET placeholders come before those of the condition, so the change values go first.
    // Example: changes {Label: "A", Ignored: 1}, condition "id = ?" and params {"x"} give `UPDATE
    // volumes SET label = ?, ignored = ? WHERE id = ?`, bound to ("A", 1, "x").
    values.insert(values.end(), params.begin(), params.end());
    connection.execute(QStringLiteral("UPDATE volumes SET ") + assignments.join(QStringLiteral(", "))
                           + QStringLiteral(" WHERE ") + condition,
                       values);
}

} // namespace gavrello
