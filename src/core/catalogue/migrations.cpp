/*
 * Runs one-time catalogue repairs at start-up, each guarded by a marker: a preference key, or a
 * flag file in the data folder for volume unification. Each migration checks its marker, does its
 * work through AppDatabase, and sets the marker only after the work completes, so a failure
 * repeats the migration at the next start. The created_at repair reads rows on the Qt loop,
 * computes corrections on the indexing pool, and writes them in one transaction. The AppState
 * wrappers at the end build a fresh Migrations for each call.
 */
#include "catalogue/migrations.h"

#include "app/appstate.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "indexing/capturetime.h"
#include "indexing/indexingpool.h"
#include "indexing/localdatetime.h"
#include "indexing/mp4creationtime.h"
#include "platform/platform.h"
#include "platform/preferencestore.h"
#include "platform/standardfolders.h"
#include "util/error.h"
#include "util/paths.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace gavrello {

namespace {

const QString kHashVersionKey = QStringLiteral("hash_v");
const QString kHashVersion = QStringLiteral("3");
const QString kGeotagSyncBumpKey = QStringLiteral("geotag_sync_bump_v1");
const QString kZeroGpsKey = QStringLiteral("zero_gps_to_null_v1");
const QString kCreatedAtKey = QStringLiteral("fix_created_at_pc_v3");

constexpr int kFirstPlausibleYear = 2000;
// Timestamp-like names dated by their copy time are suspect only while that is recent.
constexpr qint64 kRecentCopyMs = 7'776'000'000; // 90 days

// Eight digits, then '_' or '-', then six digits, with no digit just before them. For example,
// "IMG_20230415_103000.jpg" captures "20230415" and "103000".
const QRegularExpression& compactStamp()
{
    static const QRegularExpression pattern(QStringLiteral("(?:^|[^0-9])([0-9]{8})[_\\-]([0-9]{6})"));
    return pattern;
}

// For example, "2023-04-15_10-30-00" captures six groups: year, month, day, hour, minute and
// second.
const QRegularExpression& dashedStamp()
{
    static const QRegularExpression pattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})[_\\-T ]([0-9]{2})-([0-9]{2})-([0-9]{2})"));
    return pattern;
}

// Accepts years from 2000 through next year, months 1 to 12 and days 1 to 31. It leaves impossible
// dates to localDateTime's empty result and rejects any stamp later than now.
std::optional<qint64> validated(const int (&parts)[6], const QDateTime& now)
{
    const auto [year, month, day, hour, minute, second] = parts;
    if (year < kFirstPlausibleYear || year > now.date().year() + 1 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const std::optional<QDateTime> stamp = localDateTime(year, month, day, hour, minute, second);
    if (!stamp || stamp->toMSecsSinceEpoch() > now.toMSecsSinceEpoch())
        return std::nullopt;
    return stamp->toMSecsSinceEpoch();
}

// Checks shape only, without validation, so a name whose digits fail validated still counts here.
bool looksLikeTimestamp(QStringView name)
{
    return compactStamp().match(name).hasMatch() || dashedStamp().match(name).hasMatch();
}

} // namespace

Migrations::Migrations(AppDatabase& db, PreferenceStore& preferences, QString dataFolder, QString home)
    : m_db(db)
    , m_preferences(preferences)
    , m_dataFolder(std::move(dataFolder))
    , m_home(std::move(home))
{
}

QCoro::Task<> Migrations::migrateHashVersionIfNeeded()
{
    if (m_preferences.value(kHashVersionKey).toString() == kHashVersion)
        co_return;
    logPrint(QStringLiteral("[MIGRATION] hash_v→3: svuoto mapped_files, file_copies, file_tags"));
    // All three tables are emptied in one transaction. file_copies, whose rows point at
    // mapped_files through mapped_file_id, is emptied before mapped_files.
    co_await m_db.transaction([](SqlConnection& connection) {
        connection.execute(QStringLiteral("DELETE FROM file_tags"));
        connection.execute(QStringLiteral("DELETE FROM file_copies"));
        connection.execute(QStringLiteral("DELETE FROM mapped_files"));
    });
    m_preferences.setValue(kHashVersionKey, kHashVersion);
    logPrint(QStringLiteral("[MIGRATION] completata"));
}

QCoro::Task<> Migrations::migrateGeotagSyncBump()
{
    if (m_preferences.isTrue(kGeotagSyncBumpKey))
        co_return;
    const SqlParams now{QDateTime::currentMSecsSinceEpoch()};
    co_await m_db.execute(QStringLiteral("UPDATE file_copies SET synced_at = ? WHERE mapped_file_id IN "
                                         "(SELECT id FROM mapped_files WHERE lat IS NOT NULL AND lng IS NOT NULL)"),
                          now);
    m_preferences.setValue(kGeotagSyncBumpKey, true);
    logPrint(QStringLiteral("[MIGRATION] geotag_sync_bump_v1: synced_at aggiornato per file georeferenziati"));
}

QCoro::Task<> Migrations::migrateZeroGpsToNull()
{
    if (m_preferences.isTrue(kZeroGpsKey))
        co_return;
    // Only the exact pair 0,0 is cleared; a single zero coordinate is kept.
    co_await m_db.execute(QStringLiteral("UPDATE mapped_files SET lat = NULL, lng = NULL WHERE lat = 0 AND lng = 0"));
    m_preferences.setValue(kZeroGpsKey, true);
    logPrint(QStringLiteral("[MIGRATION] zero_gps_to_null_v1: GPS 0,0 azzerati"));
}

QCoro::Task<> Migrations::migrateCreatedAtFromFilenames()
{
    if (m_preferences.isTrue(kCreatedAtKey))
        co_return;
    // The subquery picks at most one copy per file, limited by pcPathFilter, to serve as the path
    // for reading video metadata.
    const SqlRows rows = co_await m_db.select(
        QStringLiteral("SELECT mf.id, mf.name, mf.created_at, mf.media_type, "
                       "(SELECT fc.path FROM file_copies fc WHERE fc.mapped_file_id = mf.id AND %1 LIMIT 1) AS path "
                       "FROM mapped_files mf WHERE mf.created_at IS NOT NULL")
            .arg(queries::pcPathFilter(QStringLiteral("fc"))));
    const QDateTime now = QDateTime::currentDateTime();
    // Awaited from a named future: g++ 12 destroys the result of an awaited temporary twice.
    QFuture<std::vector<std::pair<qint64, qint64>>> repair =
        QtConcurrent::run(&indexingPool(), [&rows, now] { return createdAtCorrections(rows, now); });
    const std::vector<std::pair<qint64, qint64>> corrections = co_await repair;
    // The task is made apart from its co_await: g++ 12 destroys a capturing lambda twice when it
    // is a temporary of the awaited expression.
    QCoro::Task<> update = m_db.transaction([corrections](SqlConnection& connection) {
        for (const auto& [id, createdAt] : corrections)
            connection.execute(QStringLiteral("UPDATE mapped_files SET created_at = ? WHERE id = ?"), {createdAt, id});
    });
    co_await std::move(update);
    m_preferences.setValue(kCreatedAtKey, true);
    logPrint(QStringLiteral("[MIGRATION] fix_created_at_pc_v3: corretti %1 record su %2")
                 .arg(corrections.size())
                 .arg(rows.size()));
}

// Sources are tried in order: the name's date, then the MP4 creation time of a video whose path
// exists, then a replacement for implausible dates. A valid name date ends the checks even when it
// already equals created_at. For example, "IMG_20230415_103000.jpg" stored with another time gets
// the local time 2023-04-15 10:30:00.
std::vector<std::pair<qint64, qint64>> Migrations::createdAtCorrections(const SqlRows& rows, const QDateTime& now)
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    std::vector<std::pair<qint64, qint64>> corrections;
    for (const SqlRow& row : rows) {
        // A missing id or created_at reads as 0.
        const qint64 id = row.integer(u"id").value_or(0);
        const QString name = row.text(u"name").value_or(QString());
        const qint64 createdAt = row.integer(u"created_at").value_or(0);
        const std::optional<QString> path = row.text(u"path");

        if (const std::optional<qint64> fromName = dateFromName(name, now)) {
            if (*fromName != createdAt)
                corrections.emplace_back(id, *fromName);
            continue;
        }
        if (row.text(u"media_type") == queries::kVideo && path && QFileInfo::exists(*path)) {
            const std::optional<QDateTime> movie = readMp4CreationTime(*path);
            if (movie && movie->toMSecsSinceEpoch() != createdAt) {
                corrections.emplace_back(id, movie->toMSecsSinceEpoch());
                continue;
            }
        }
        // The fallback applies to a date in the future, or to a timestamp-like name whose date
        // failed validation while created_at falls within the last 90 days.
        if (createdAt > nowMs || (looksLikeTimestamp(name) && createdAt > nowMs - kRecentCopyMs))
            corrections.emplace_back(id, implausibleDateReplacement());
    }
    return corrections;
}

// Only the first match of each pattern is used. A compact match that fails validation still lets
// the dashed pattern be tried.
std::optional<qint64> Migrations::dateFromName(QStringView name, const QDateTime& now)
{
    const QRegularExpressionMatch compact = compactStamp().match(name);
    if (compact.hasMatch()) {
        const QStringView date = compact.capturedView(1);
        const QStringView time = compact.capturedView(2);
        const int parts[6] = {date.mid(0, 4).toInt(), date.mid(4, 2).toInt(), date.mid(6, 2).toInt(),
                              time.mid(0, 2).toInt(), time.mid(2, 2).toInt(), time.mid(4, 2).toInt()};
        if (const std::optional<qint64> stamp = validated(parts, now))
            return stamp;
    }
    const QRegularExpressionMatch dashed = dashedStamp().match(name);
    if (!dashed.hasMatch())
        return std::nullopt;
    int parts[6];
    for (int i = 0; i < 6; ++i)
        parts[i] = dashed.capturedView(i + 1).toInt();
    return validated(parts, now);
}

// Returns true when nothing needs doing or the merge succeeded. It returns false on an error,
// leaving no flag, so the merge is retried at the next start. It is skipped when the flag exists
// or home is empty.
QCoro::Task<bool> Migrations::migrateUnifyInternalVolumes()
{
    const QString flagPath = QDir(m_dataFolder).filePath(kUnifiedFlagFile);
    if (QFileInfo::exists(flagPath) || m_home.isEmpty())
        co_return true;
    // QSaveFile writes the flag only on commit. An open, write or commit failure throws, and the
    // catch below turns that into false.
    const auto writeFlag = [&flagPath, this] {
        QDir().mkpath(m_dataFolder);
        QSaveFile flag(flagPath);
        if (!flag.open(QIODevice::WriteOnly) || flag.write("ok") != 2 || !flag.commit())
            throw Error(QStringLiteral("impossibile scrivere %1: %2").arg(flagPath, flag.errorString()));
    };
    try {
        // "C:" of the Windows design: the filesystem that holds the home folder.
        const QString systemDrive = QStorageInfo(m_home).rootPath();
        const SqlParams params{systemDrive, m_home + QLatin1Char('/')};
        // instr(...) = 1 means scan_from begins with home plus '/'. For example, with home
        // /home/u, "/home/u/Pictures" matches but "/home/user2" does not.
        const SqlRows rows = co_await m_db.select(
            QStringLiteral("SELECT * FROM volumes WHERE root_path = ? AND instr(scan_from, ?) = 1 AND is_backup = 0"),
            params);
        // With fewer than two such volumes there is nothing to merge, so only the flag is written.
        if (rows.size() < 2) {
            writeFlag();
            co_return true;
        }
        logPrint(QStringLiteral("[Migration] Unificazione %1 volumi C: interni...").arg(rows.size()));
        // The first row returned becomes the master; every other row is merged into it.
        const QString master = Volume::fromRow(rows.front()).id;
        QStringList others;
        for (size_t i = 1; i < rows.size(); ++i)
            others << Volume::fromRow(rows[i]).id;
        const QString label = paths::driveTag(m_home) + QStringLiteral(" (Immagini, Video, Musica, Documenti)");
        // In one transaction, each other volume's copies are repointed to the master and that
        // volume is deleted. The master is then relabelled and given scan_from = home.
        QCoro::Task<> merge = m_db.transaction([master, others, label, home = m_home](SqlConnection& connection) {
            for (const QString& other : others) {
                connection.execute(QStringLiteral("UPDATE file_copies SET volume_id = ? WHERE volume_id = ?"),
                                   {master, other});
                connection.execute(QStringLiteral("DELETE FROM volumes WHERE id = ?"), {other});
            }
            connection.execute(QStringLiteral("UPDATE volumes SET label = ?, scan_from = ? WHERE id = ?"),
                               {label, home, master});
        });
        co_await std::move(merge);
        logPrint(QStringLiteral("[Migration] Unificazione completata. Master=%1").arg(master));
        writeFlag();
        co_return true;
    } catch (const std::exception& e) {
        logPrint(QStringLiteral("[Migration] Errore: %1").arg(QString::fromUtf8(e.what())));
        co_return false;
    }
}

// The start-up sequence's calls into the migrations.

namespace {
// Built for each call. The Migrations holds references into the state's database and preferences,
// which must outlive the call.
Migrations migrationsOf(AppState& state)
{
    return Migrations(state.db(), state.platform().preferences, state.platform().folders.dataFolder(),
                      state.platform().folders.home());
}
} // namespace

QCoro::Task<> AppState::migrateHashVersionIfNeeded()
{
    Migrations migrations = migrationsOf(*this);
    co_await migrations.migrateHashVersionIfNeeded();
}

QCoro::Task<> AppState::migrateGeotagSyncBump()
{
    Migrations migrations = migrationsOf(*this);
    co_await migrations.migrateGeotagSyncBump();
}

QCoro::Task<> AppState::migrateZeroGpsToNull()
{
    Migrations migrations = migrationsOf(*this);
    co_await migrations.migrateZeroGpsToNull();
}

QCoro::Task<> AppState::migrateCreatedAtFromFilenames()
{
    Migrations migrations = migrationsOf(*this);
    co_await migrations.migrateCreatedAtFromFilenames();
}

QCoro::Task<bool> AppState::migrateUnifyInternalVolumes()
{
    Migrations migrations = migrationsOf(*this);
    co_return co_await migrations.migrateUnifyInternalVolumes();
}

} // namespace gavrello
