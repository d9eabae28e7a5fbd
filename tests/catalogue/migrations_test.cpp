/*
 * These tests check Migrations, the one-off repairs of the catalogue: the hash-version reset, the
 * geotag sync bump and zero-GPS cleanup, capture times rebuilt from file names and movie headers,
 * and merging internal-drive volumes. Each migration records that it ran, either as a preference
 * or as a flag file in the data folder, and a rerun is checked to change nothing. Log lines are
 * captured and matched verbatim, so their wording is part of what is tested.
 */
#include "catalogue/appdatabase.h"
#include "catalogue/migrations.h"
#include "catalogue/schema.h"
#include "indexing/logcapture.h"
#include "indexing/toolfixtures.h"
#include "platform/settingspreferencestore.h"
#include "support/awaittask.h"

#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gavrello;
using test::await;

namespace {

// Expected times are built in local time and turned into epoch milliseconds, so they follow the
// machine's time zone just as the code under test does.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

class MigrationsTest : public testing::Test {
protected:
    test::LogCapture log;
    QTemporaryDir dir;
    // The database sits in the same data folder passed to Migrations, where flag files are
    // written.
    AppDatabase db{dir.filePath("data/gavrello.db")};
    SettingsPreferenceStore preferences;
    // Only a path here; the unification test creates the folder.
    QString home = dir.filePath("home");
    Migrations migrations{db, preferences, dir.filePath("data"), home};

    void SetUp() override
    {
        // Clears the default QSettings store before each test, so values left by an earlier run do
        // not carry over.
        QSettings().clear();
        // pending_deletions is created here, so the hash reset can be checked to keep it.
        await(db.run([](SqlConnection& connection) { createPendingDeletions(connection); }));
    }

    // Returns the id of the new row, found through its hash, which is unique.
    qint64 addFile(const QString& hash, const QString& name, std::optional<qint64> createdAt, const QString& mediaType,
                   std::optional<double> lat = {}, std::optional<double> lng = {})
    {
        await(db.execute("INSERT INTO mapped_files (hash, name, created_at, media_type, lat, lng) VALUES (?, ?, ?, ?, ?, ?)",
                         {hash, name, createdAt, mediaType, lat, lng}));
        return *await(db.select("SELECT id FROM mapped_files WHERE hash = ?", {hash})).front().integer(u"id");
    }

    // The volume id is also used as device_id. synced_at defaults to 1, so a bump to the current
    // time shows up as a larger value.
    void addCopy(qint64 fileId, const QString& path, const QString& volumeId = "v1", qint64 syncedAt = 1)
    {
        await(db.execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, synced_at, "
                         "volume_id) VALUES (?, ?, ?, '', 'local', ?, ?)",
                         {fileId, volumeId, path, syncedAt, volumeId}));
    }

    // Reads the first value of the first row; used for counts and single values.
    SqlValue column(const QString& sql, const SqlParams& params = {})
    {
        return await(db.select(sql, params)).front().values().front();
    }
};

TEST_F(MigrationsTest, ANewHashVersionEmptiesTheContentsOnce)
{
    const qint64 id = addFile("h1", "a.jpg", 1, "photo");
    addCopy(id, "/x/a.jpg");
    await(db.execute("INSERT INTO file_tags (file_id, tag) VALUES ('h1', 'mare')"));
    await(db.execute("INSERT INTO tag_dictionary (tag, use_count) VALUES ('mare', 1)"));
    await(db.execute("INSERT INTO volumes (id, label, type, root_path) VALUES ('v1', 'Foto', 'removable', '/m')"));
    await(db.execute("INSERT INTO pending_deletions (hash, requested_at) VALUES ('h0', 1)"));

    // Rows keyed by hash are emptied, while volumes, the tag dictionary and pending deletions are
    // kept. hash_v becomes "3".
    await(migrations.migrateHashVersionIfNeeded());
    for (const char* emptied : {"mapped_files", "file_copies", "file_tags"})
        EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM %1").arg(emptied)), SqlValue(0)) << emptied;
    for (const char* kept : {"volumes", "tag_dictionary", "pending_deletions"})
        EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM %1").arg(kept)), SqlValue(1)) << kept;
    EXPECT_EQ(preferences.value("hash_v").toString(), "3");
    EXPECT_EQ(log.lines().filter("[MIGRATION]"),
              (QStringList{"[MIGRATION] hash_v→3: svuoto mapped_files, file_copies, file_tags", "[MIGRATION] completata"}));

    addFile("h2", "b.jpg", 1, "photo");
    // With hash_v already at 3, the rerun leaves the new row alone.
    await(migrations.migrateHashVersionIfNeeded());
    EXPECT_EQ(column("SELECT COUNT(*) FROM mapped_files"), SqlValue(1));
}

TEST_F(MigrationsTest, PositionsAreRepairedOnceEach)
{
    const qint64 placed = addFile("h1", "a.jpg", 1, "photo", 45.0, 9.0);
    const qint64 nowhere = addFile("h2", "b.jpg", 1, "photo", 0.0, 0.0);
    const qint64 equator = addFile("h3", "c.jpg", 1, "photo", 0.0, 9.0);
    const qint64 unplaced = addFile("h4", "d.jpg", 1, "photo");
    for (const qint64 id : {placed, nowhere, equator, unplaced})
        addCopy(id, QStringLiteral("/x/%1").arg(id));
    // A marker stored as false has not run.
    preferences.setValue("geotag_sync_bump_v1", false);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // The order matters. The bump runs while h2's (0, 0) still counts as a position, so its copy
    // is bumped before the cleanup sets those coordinates to NULL.
    await(migrations.migrateGeotagSyncBump());
    await(migrations.migrateZeroGpsToNull());
    const SqlRows rows = await(db.select("SELECT mf.hash, mf.lat, mf.lng, fc.synced_at FROM mapped_files mf JOIN "
                                         "file_copies fc ON fc.mapped_file_id = mf.id ORDER BY mf.hash"));
    ASSERT_EQ(rows.size(), 4u);
    // Bumped: every positioned file, (0, 0) included, since it ran first.
    for (int i : {0, 1, 2})
        EXPECT_GE(*rows[i].integer(u"synced_at"), before) << i;
    // h4 has no position, so its copy keeps synced_at 1.
    EXPECT_EQ(rows[3].integer(u"synced_at"), 1);
    EXPECT_TRUE(rows[1].isNull(u"lat") && rows[1].isNull(u"lng"));
    EXPECT_EQ(rows[2].real(u"lat"), 0.0) << "one zero coordinate is a real place";
    EXPECT_TRUE(preferences.isTrue("geotag_sync_bump_v1"));
    EXPECT_TRUE(preferences.isTrue("zero_gps_to_null_v1"));
    EXPECT_TRUE(log.contains("[MIGRATION] geotag_sync_bump_v1: synced_at aggiornato per file georeferenziati"));
    EXPECT_TRUE(log.contains("[MIGRATION] zero_gps_to_null_v1: GPS 0,0 azzerati"));

    // Putting (0, 0) back after the marker is set shows the cleanup does not run a second time.
    await(db.execute("UPDATE mapped_files SET lat = 0, lng = 0 WHERE hash = 'h1'"));
    await(migrations.migrateZeroGpsToNull());
    EXPECT_EQ(column("SELECT lat FROM mapped_files WHERE hash = 'h1'"), SqlValue(0.0)) << "ran once only";
}

TEST(MigrationNameDateTest, DateTimesFromTimestampNames)
{
    // now is the limit for future names: 12:00:01 on this day gives no date, while exactly
    // 12:00:00 does.
    const QDateTime now = local(2024, 6, 1, 12);
    const struct {
        const char* name;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"IMG_20230514_101500.jpg", local(2023, 5, 14, 10, 15)},
        {"VID-20230514-101500.mp4", local(2023, 5, 14, 10, 15)},
        {"2023-05-14 10-15-00.png", local(2023, 5, 14, 10, 15)},
        {"Screenshot_2023-05-14-10-15-00.png", local(2023, 5, 14, 10, 15)},
        // The date alone is not enough here.
        {"IMG_20230514.jpg", std::nullopt},
        // Nine digits: the eight must not follow a digit.
        {"120230514_101500.jpg", std::nullopt},
        {"19990101_101500.jpg", std::nullopt},
        {"20240601_120001.jpg", std::nullopt},
        {"20240601_120000.jpg", local(2024, 6, 1, 12)},
        // Rolled over, like the scan's date.
        {"20230231_250000.jpg", local(2023, 3, 4, 1)},
        // The first pattern's invalid date gives way to the second pattern.
        {"20231399_101500 2023-05-14 10-15-00.jpg", local(2023, 5, 14, 10, 15)},
    };
    // Worked example of rollover: 20230231_250000 is taken as 31 February, which becomes 3 March,
    // and hour 25 moves it one day on to 4 March at 01:00.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Expected dates are compared as optional epoch milliseconds, the form dateFromName
        // returns.
        const std::optional<qint64> expected =
            c.expected ? std::optional(c.expected->toMSecsSinceEpoch()) : std::nullopt;
        EXPECT_EQ(Migrations::dateFromName(QString::fromUtf8(c.name), now), expected);
    }
}

TEST_F(MigrationsTest, CaptureTimesAreRepairedFromNamesAndMovieHeaders)
{
    // Skipped when the tools are missing, because building the movie needs them.
    if (!test::toolsPresent())
        GTEST_SKIP() << "ffmpeg makes the movie (scripts/setup installs it)";
    // Times are set relative to now. One day ago counts as recently copied, and 200 days ago as
    // long ago.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 day = 86'400'000;
    const qint64 year2000 = local(2000, 1, 1).toMSecsSinceEpoch();
    const QString movie = dir.filePath("clip.mp4");
    // The movie carries 2021-06-01T12:00:00Z in its header, which is read back as UTC.
    test::makeMovie(movie, "2021-06-01T12:00:00Z");

    const struct {
        const char* name;
        const char* mediaType;
        qint64 createdAt;
        QString path;
        qint64 expected;
    } cases[] = {
        {"IMG_20230514_101500.jpg", "photo", now - day, "/x/1.jpg", local(2023, 5, 14, 10, 15).toMSecsSinceEpoch()},
        {"2023-05-14 10-15-00.png", "photo", now - day, "/x/2.png", local(2023, 5, 14, 10, 15).toMSecsSinceEpoch()},
        // In the future, so no name date; copied recently: suspect.
        {"20301231_120000.jpg", "photo", now - day, "/x/3.jpg", year2000},
        // The same name copied long ago keeps its time.
        {"20301231_120000 (1).jpg", "photo", now - 200 * day, "/x/4.jpg", now - 200 * day},
        {"clip.mp4", "video", now - day, movie, QDateTime(QDate(2021, 6, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch()},
        // A video with only a phone copy has no file to read.
        {"phone.mp4", "video", now - day, "/storage/emulated/0/DCIM/phone.mp4", now - day},
        {"x.jpg", "photo", now + 30 * day, "/x/7.jpg", year2000},
        {"holiday.jpg", "photo", now - day, "/x/8.jpg", now - day},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        addCopy(addFile(QStringLiteral("h%1").arg(i), cases[i].name, cases[i].createdAt, cases[i].mediaType),
                cases[i].path);
    // Already right: read, not counted.
    addFile("right", "IMG_20230514_101500 copy.jpg", local(2023, 5, 14, 10, 15).toMSecsSinceEpoch(), "photo");
    addFile("undated", "a.jpg", std::nullopt, "photo");

    await(migrations.migrateCreatedAtFromFilenames());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(column("SELECT created_at FROM mapped_files WHERE hash = ?", {QStringLiteral("h%1").arg(i)}),
                  SqlValue(cases[i].expected))
            << cases[i].name;
    EXPECT_TRUE(log.contains("[MIGRATION] fix_created_at_pc_v3: corretti 5 record su 9"));
    EXPECT_TRUE(preferences.isTrue("fix_created_at_pc_v3"));
}

TEST_F(MigrationsTest, TheSystemDrivesFolderVolumesBecomeOne)
{
    QDir().mkpath(home);
    // Every volume gets the root of the file system holding home, as folders on one drive would.
    const QString drive = QStorageInfo(home).rootPath();
    const auto addVolume = [&](const QString& id, const QString& root, const QString& scanFrom, bool isBackup) {
        await(db.execute("INSERT INTO volumes (id, label, type, root_path, scan_from, is_backup) VALUES "
                         "(?, ?, 'internal', ?, ?, ?)",
                         {id, id, root, scanFrom, isBackup}));
    };
    addVolume("pictures", drive, home + "/Pictures", false);
    addVolume("videos", drive, home + "/Videos", false);
    addVolume("music", drive, home + "/Music", false);
    addVolume("backup", drive, home + "/Backup", true);
    // "homework" starts with the same text as the home path but is not inside it, and must stay a
    // separate volume.
    addVolume("elsewhere", drive, dir.filePath("homework"), false);
    const qint64 file = addFile("h1", "a.mp4", 1, "video");
    addCopy(file, home + "/Videos/a.mp4", "videos");
    addCopy(file, home + "/Music/a.mp4", "music");

    // The three non-backup folders under home merge into pictures. videos and music are removed
    // and their two copies now point at pictures. backup and elsewhere are untouched.
    EXPECT_TRUE(await(migrations.migrateUnifyInternalVolumes()));
    const SqlRows volumes = await(db.select("SELECT id, label, scan_from FROM volumes ORDER BY id"));
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].text(u"id"), "backup");
    EXPECT_EQ(volumes[1].text(u"id"), "elsewhere");
    EXPECT_EQ(volumes[2].text(u"id"), "pictures");
    // The label is the drive root plus a fixed list of folder names, Documenti included even
    // though no such volume existed.
    EXPECT_EQ(volumes[2].text(u"label"), drive + " (Immagini, Video, Musica, Documenti)");
    EXPECT_EQ(volumes[2].text(u"scan_from"), home);
    EXPECT_EQ(column("SELECT COUNT(*) FROM file_copies WHERE volume_id = 'pictures'"), SqlValue(2));
    EXPECT_TRUE(log.contains("[Migration] Unificazione 3 volumi C: interni..."));
    EXPECT_TRUE(log.contains("[Migration] Unificazione completata. Master=pictures"));
    QFile flag(dir.filePath("data/unified_c_volumes.flag"));
    ASSERT_TRUE(flag.open(QIODevice::ReadOnly));
    EXPECT_EQ(flag.readAll(), "ok");

    // Once the flag is there, nothing is looked at again.
    addVolume("documents", drive, home + "/Documents", false);
    EXPECT_TRUE(await(migrations.migrateUnifyInternalVolumes()));
    EXPECT_EQ(column("SELECT COUNT(*) FROM volumes"), SqlValue(4));
}

TEST_F(MigrationsTest, TheUnificationWithoutWorkOrWithAnErrorEndsAsItShould)
{
    // Fewer than two such volumes: done for good, without a change.
    EXPECT_TRUE(await(migrations.migrateUnifyInternalVolumes()));
    EXPECT_TRUE(QFile::exists(dir.filePath("data/unified_c_volumes.flag")));

    // A catalogue that cannot be read: logged, not marked, and the chain after it stays off.
    AppDatabase broken("/proc/gavrello/none/gavrello.db");
    // A separate data folder keeps this run's missing flag apart from the one written above.
    Migrations failing(broken, preferences, dir.filePath("other"), home);
    EXPECT_FALSE(await(failing.migrateUnifyInternalVolumes()));
    EXPECT_TRUE(log.containsStart("[Migration] Errore: "));
    EXPECT_FALSE(QFile::exists(dir.filePath("other/unified_c_volumes.flag")));
}

} // namespace
