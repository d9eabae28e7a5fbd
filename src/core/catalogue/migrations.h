#pragma once

#include "catalogue/sqlrow.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace gavrello {

class AppDatabase;
class PreferenceStore;

// One-shot corrections of the catalogue's data, run at start-up. Each checks its marker (a
// preference, or a flag file in the data folder), does nothing once it is set, and sets it
// only after its change went through, so a failed one runs again at the next start.
class Migrations {
public:
    static inline const QString kUnifiedFlagFile = QStringLiteral("unified_c_volumes.flag");

    Migrations(AppDatabase& db, PreferenceStore& preferences, QString dataFolder, QString home);

    // A change of the identity hash: the contents are forgotten and found again by the scans.
    QCoro::Task<> migrateHashVersionIfNeeded();
    // Copies of positioned files count as changed for the phone's next synchronisation.
    QCoro::Task<> migrateGeotagSyncBump();
    // (0, 0) is no position.
    QCoro::Task<> migrateZeroGpsToNull();
    // Capture times repaired from file names and movie headers.
    QCoro::Task<> migrateCreatedAtFromFilenames();
    // The system drive's folder volumes under the home folder become one volume. Errors are
    // logged here; false when it did not complete.
    QCoro::Task<bool> migrateUnifyInternalVolumes();

    // The date-time in a name such as IMG_20230514_101500 or 2023-05-14 10-15-00 (local time),
    // when plausible: year 2000 to next year, not after `now`.
    static std::optional<qint64> dateFromName(QStringView name, const QDateTime& now);

    // The capture-time repairs for rows of (id, name, created_at, media_type, path), as
    // (id, new created_at). Reads movie headers: call it off the Qt loop.
    static std::vector<std::pair<qint64, qint64>> createdAtCorrections(const SqlRows& rows, const QDateTime& now);

private:
    AppDatabase& m_db;
    PreferenceStore& m_preferences;
    const QString m_dataFolder;
    const QString m_home;
};

} // namespace gavrello
