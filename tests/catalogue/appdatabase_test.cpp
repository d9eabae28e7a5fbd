#include "catalogue/appdatabase.h"
#include "catalogue/schema.h"
#include "support/awaittask.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace gavrello;
using test::await;

namespace {

struct ColumnShape {
    QString name;
    QString type;
    bool notNull;
    // The default is the SQL text of the default, so a default of zero reads as "0". It is nullopt
    // when the column has none.
    std::optional<QString> defaultValue;
    // The value is 0 outside the primary key, otherwise the column's 1-based place in it. For
    // example, file_tags has file_id at 1 and tag at 2.
    int primaryKeyPosition;
    bool operator==(const ColumnShape&) const = default;
};

// Lets gtest print a mismatched shape, for example "has_sidecar INTEGER NOT NULL default=0 pk=0".
std::ostream& operator<<(std::ostream& out, const ColumnShape& c)
{
    return out << c.name.toStdString() << ' ' << c.type.toStdString() << (c.notNull ? " NOT NULL" : "")
               << " default=" << c.defaultValue.value_or("-").toStdString() << " pk=" << c.primaryKeyPosition;
}

std::vector<ColumnShape> columnsOf(AppDatabase& db, const QString& table)
{
    std::vector<ColumnShape> shape;
    // notnull is compared with 1 to get a bool, and dflt_value stays optional. The name, type and
    // pk are dereferenced, because table_info always fills them.
    for (const SqlRow& row : await(db.select(QStringLiteral("PRAGMA table_info(%1)").arg(table))))
        shape.push_back({*row.text(u"name"), *row.text(u"type"), row.integer(u"notnull") == 1, row.text(u"dflt_value"),
                         int(*row.integer(u"pk"))});
    return shape;
}

class AppDatabaseTest : public testing::Test {
protected:
    QTemporaryDir dir;
    // The two folders above the file do not exist in the fresh temporary dir, so opening must
    // create them.
    QString path() const { return dir.filePath(QStringLiteral("docs/gavrello/gavrello.db")); }
};

TEST_F(AppDatabaseTest, OpensNothingUntilTheFirstStatement)
{
    // Construction alone creates nothing on disk.
    AppDatabase db(path());
    EXPECT_FALSE(QFile::exists(path()));
    await(db.execute(QStringLiteral("SELECT 1")));
    EXPECT_TRUE(QFile::exists(path())); // the missing folders were created too
}

TEST_F(AppDatabaseTest, ANewFileGetsTheSixTablesAtVersionOne)
{
    AppDatabase db(path());
    // The first statement also initialises a new file, leaving user_version at 1.
    const SqlRows version = await(db.select(QStringLiteral("PRAGMA user_version")));
    EXPECT_EQ(version.front().values().front().toInteger(), 1);

    const SqlRows tables =
        await(db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                       "'sqlite_%' ORDER BY rowid")));
    QStringList names;
    for (const SqlRow& row : tables)
        names << *row.text(u"name");
    EXPECT_EQ(names, QStringList({"mapped_files", "file_tags", "tag_dictionary", "devices", "file_copies", "volumes"}));

    const std::vector<ColumnShape> mappedFiles{
        {"id", "INTEGER", true, std::nullopt, 1},
        {"hash", "TEXT", true, std::nullopt, 0},
        {"name", "TEXT", true, std::nullopt, 0},
        {"size", "INTEGER", false, std::nullopt, 0},
        {"created_at", "INTEGER", false, std::nullopt, 0},
        {"modified_at", "INTEGER", false, std::nullopt, 0},
        {"lat", "REAL", false, std::nullopt, 0},
        {"lng", "REAL", false, std::nullopt, 0},
        {"media_type", "TEXT", true, std::nullopt, 0},
        {"has_sidecar", "INTEGER", true, "0", 0},
        {"is_starred", "INTEGER", true, "0", 0},
        {"file_description", "TEXT", false, std::nullopt, 0},
        {"owner_device_id", "TEXT", false, std::nullopt, 0},
    };
    EXPECT_EQ(columnsOf(db, "mapped_files"), mappedFiles);

    const std::vector<ColumnShape> fileCopies{
        {"id", "INTEGER", true, std::nullopt, 1},
        {"mapped_file_id", "INTEGER", true, std::nullopt, 0},
        {"device_id", "TEXT", true, std::nullopt, 0},
        {"path", "TEXT", true, std::nullopt, 0},
        {"folder", "TEXT", true, std::nullopt, 0},
        {"status", "TEXT", true, std::nullopt, 0},
        {"volume_id", "TEXT", false, std::nullopt, 0},
        {"synced_at", "INTEGER", true, std::nullopt, 0},
    };
    EXPECT_EQ(columnsOf(db, "file_copies"), fileCopies);

    const std::vector<ColumnShape> volumes{
        {"id", "TEXT", true, std::nullopt, 1},
        {"label", "TEXT", true, std::nullopt, 0},
        {"alias", "TEXT", false, std::nullopt, 0},
        {"type", "TEXT", true, std::nullopt, 0},
        {"root_path", "TEXT", true, std::nullopt, 0},
        {"serial_number", "TEXT", false, std::nullopt, 0},
        {"scan_from", "TEXT", false, std::nullopt, 0},
        {"ignored", "INTEGER", true, "0", 0},
        {"last_seen", "INTEGER", false, std::nullopt, 0},
        {"last_scanned", "INTEGER", false, std::nullopt, 0},
        {"total_size", "INTEGER", false, std::nullopt, 0},
        {"free_size", "INTEGER", false, std::nullopt, 0},
        {"is_backup", "INTEGER", true, "0", 0},
        {"backup_path", "TEXT", false, std::nullopt, 0},
        {"is_read_only", "INTEGER", true, "0", 0},
    };
    EXPECT_EQ(columnsOf(db, "volumes"), volumes);

    const std::vector<ColumnShape> devices{
        {"id", "TEXT", true, std::nullopt, 1},
        {"name", "TEXT", true, std::nullopt, 0},
        {"type", "TEXT", true, std::nullopt, 0},
        {"last_seen", "INTEGER", false, std::nullopt, 0},
        {"is_trusted", "INTEGER", true, "0", 0},
    };
    EXPECT_EQ(columnsOf(db, "devices"), devices);
    EXPECT_EQ(columnsOf(db, "file_tags"), (std::vector<ColumnShape>{{"file_id", "TEXT", true, std::nullopt, 1},
                                                                     {"tag", "TEXT", true, std::nullopt, 2}}));
    EXPECT_EQ(columnsOf(db, "tag_dictionary"), (std::vector<ColumnShape>{{"tag", "TEXT", true, std::nullopt, 1},
                                                                          {"category", "TEXT", false, std::nullopt, 0},
                                                                          {"use_count", "INTEGER", true, "0", 0}}));
}

TEST_F(AppDatabaseTest, KeysAndFlagChecksAreEnforced)
{
    AppDatabase db(path());
    await(db.execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('h', 'a.jpg', 'photo')"));
    // The second insert repeats hash 'h' with another name and must be refused, so a hash can
    // appear only once.
    EXPECT_THROW(await(db.execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('h', 'b.jpg', 'photo')")),
                 DatabaseError);
    // Each flag column accepts only 0 and 1. Values like 2, -1, 3, 9 and 5 must all be rejected.
    const char* const badFlags[] = {
        "INSERT INTO mapped_files (hash, name, media_type, has_sidecar) VALUES ('x', 'a', 'photo', 2)",
        "INSERT INTO mapped_files (hash, name, media_type, is_starred) VALUES ('x', 'a', 'photo', -1)",
        "INSERT INTO volumes (id, label, type, root_path, ignored) VALUES ('v', 'l', 'internal', '/', 2)",
        "INSERT INTO volumes (id, label, type, root_path, is_backup) VALUES ('v', 'l', 'internal', '/', 3)",
        "INSERT INTO volumes (id, label, type, root_path, is_read_only) VALUES ('v', 'l', 'internal', '/', 9)",
        "INSERT INTO devices (id, name, type, is_trusted) VALUES ('d', 'n', 'android', 5)",
    };
    for (const char* statement : badFlags)
        EXPECT_THROW(await(db.execute(statement)), DatabaseError) << statement;
    // The second copy repeats mapped_file_id, device_id and path with a different folder, status
    // and time. It must fail.
    await(db.execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, synced_at) "
                     "VALUES (1, 'd', '/p', 'f', 'local', 1)"));
    EXPECT_THROW(await(db.execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, "
                                  "synced_at) VALUES (1, 'd', '/p', 'g', 'ok', 2)")),
                 DatabaseError);
}

TEST_F(AppDatabaseTest, ASecondStartKeepsTheDataAndPendingDeletionsExistsEveryTime)
{
    {
        AppDatabase db(path());
        // createPendingDeletions is called on every open. On the second open the table already
        // exists and its row must survive.
        await(db.run([](SqlConnection& c) { createPendingDeletions(c); }));
        await(db.execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('h', 'a.jpg', 'photo')"));
        await(db.execute("INSERT INTO pending_deletions (hash, requested_at) VALUES ('gone', 5)"));
    }
    AppDatabase db(path());
    await(db.run([](SqlConnection& c) { createPendingDeletions(c); }));
    EXPECT_EQ(await(db.select("SELECT COUNT(*) AS n FROM mapped_files")).front().integer(u"n"), 1);
    EXPECT_EQ(await(db.select("SELECT COUNT(*) AS n FROM pending_deletions")).front().integer(u"n"), 1);
    // Reopening must not redo the version-1 setup over existing data.
    EXPECT_EQ(await(db.select("PRAGMA user_version")).front().values().front().toInteger(), 1);
}

TEST_F(AppDatabaseTest, AFileThatIsNotADatabaseFailsTheFirstStatementAndStaysUntouched)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are not an SQLite file. After the failed statement the file must be
    // byte-identical, so it is neither overwritten nor initialised.
    const QByteArray junk(4096, 'x');
    file.write(junk);
    file.close();

    AppDatabase db(path());
    EXPECT_THROW(await(db.execute("SELECT 1")), DatabaseError);
    QFile again(path());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), junk);
}

TEST_F(AppDatabaseTest, AFolderThatCannotBeCreatedFailsTheFirstStatement)
{
    // A plain file named docs sits where the first folder of path() should be, so the folders
    // cannot be created.
    QFile blocker(dir.filePath("docs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    AppDatabase db(path());
    EXPECT_THROW(await(db.execute("SELECT 1")), DatabaseError);
}

TEST_F(AppDatabaseTest, ATransactionIsAllOrNothing)
{
    AppDatabase db(path());
    // The second insert hits the duplicate hash 'a' and throws inside the callback. The first
    // insert is rolled back with it, so the count stays 0.
    EXPECT_THROW(await(db.transaction([](SqlConnection& c) {
                     c.execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('a', 'a', 'photo')");
                     c.execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('a', 'dup', 'photo')");
                 })),
                 DatabaseError);
    EXPECT_EQ(await(db.select("SELECT COUNT(*) AS n FROM mapped_files")).front().integer(u"n"), 0);

    const int written = await(db.transaction([](SqlConnection& c) {
        c.execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('a', 'a', 'photo')");
        c.execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('b', 'b', 'photo')");
        // changes() counts only the rows changed by the latest statement, so it returns 1, not 2.
        // transaction hands the callback's return value back.
        return c.changes();
    }));
    EXPECT_EQ(written, 1);
    EXPECT_EQ(await(db.select("SELECT COUNT(*) AS n FROM mapped_files")).front().integer(u"n"), 2);
}

TEST_F(AppDatabaseTest, StatementsIssuedDuringATransactionWaitForItsEnd)
{
    AppDatabase db(path());
    await(db.execute("SELECT 1"));
    // Both requests are issued before either is awaited; the select must see the whole batch.
    QCoro::Task<> batch = db.transaction([](SqlConnection& c) {
        c.execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('a', 'a', 'photo')");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('b', 'b', 'photo')");
    });
    QCoro::Task<SqlRows> count = db.select("SELECT COUNT(*) AS n FROM mapped_files");
    EXPECT_EQ(await(std::move(count)).front().integer(u"n"), 2);
    await(std::move(batch));
}

TEST_F(AppDatabaseTest, RowsReadByNameWithNullsAndTypes)
{
    AppDatabase db(path());
    // The bound value 2^40 does not fit in 32 bits. Reading it back unchanged shows integers keep
    // 64 bits. 'è' checks that non-ASCII text round-trips.
    const SqlRows rows = await(db.select("SELECT 1 AS i, 2.5 AS r, 'è' AS t, NULL AS n, ? AS p", {qint64(1) << 40}));
    const SqlRow& row = rows.front();
    EXPECT_EQ(row.integer(u"i"), 1);
    EXPECT_EQ(row.real(u"r"), 2.5);
    EXPECT_EQ(row.text(u"t"), QStringLiteral("è"));
    EXPECT_TRUE(row.isNull(u"n"));
    // NULL reads as isNull and as an empty optional, never as 0.
    EXPECT_EQ(row.integer(u"n"), std::nullopt);
    EXPECT_EQ(row.integer(u"p"), qint64(1) << 40);
    // An unknown column name throws instead of reading as NULL.
    EXPECT_THROW(row.value(u"missing"), DatabaseError);
}

TEST_F(AppDatabaseTest, VolumesTypedAccess)
{
    AppDatabase db(path());
    Volume usb;
    usb.id = "0b6f3c1e-1111-4a2b-9c3d-000000000001";
    usb.label = "USB";
    usb.type = "removable";
    usb.rootPath = "/media/usb";
    usb.serialNumber = "ABCD-1234";
    usb.scanFrom = "/media/usb";
    // 64 billion is beyond the 32-bit range, so this also checks 64-bit sizes.
    usb.totalSize = 64'000'000'000;
    await(db.insertVolume(usb));
    // home starts as a copy of usb with its optional fields cleared, so NULL columns must come
    // back as nullopt.
    Volume home = usb;
    home.id = "0b6f3c1e-1111-4a2b-9c3d-000000000002";
    home.label = "Home";
    home.type = "internal";
    home.serialNumber = std::nullopt;
    home.scanFrom = std::nullopt;
    await(db.insertVolume(home));

    // Volume equality compares every field, and the expected order is the insertion order, usb
    // then home.
    EXPECT_EQ(await(db.volumes()), (std::vector<Volume>{usb, home}));
    // volumeWhere takes a WHERE fragment with bound parameters. When no row matches it gives
    // nullopt.
    EXPECT_EQ(await(db.volumeWhere("serial_number = ?", {"ABCD-1234"})), usb);
    EXPECT_EQ(await(db.volumeWhere("serial_number = ?", {"nope"})), std::nullopt);

    // One call sets several columns on the matching rows. A nullopt value writes NULL, as ScanFrom
    // shows.
    await(db.updateVolumes({{VolumeColumn::IsBackup, true}, {VolumeColumn::BackupPath, "/media/usb/Gavrello"},
                            {VolumeColumn::ScanFrom, std::nullopt}},
                           "id = ?", {usb.id}));
    Volume expected = usb;
    expected.isBackup = true;
    expected.backupPath = "/media/usb/Gavrello";
    expected.scanFrom = std::nullopt;
    EXPECT_EQ(await(db.volumeWhere("id = ?", {usb.id})), expected);
    EXPECT_EQ(await(db.volumeWhere("id = ?", {home.id})), home); // untouched
}

TEST_F(AppDatabaseTest, AfterShutdownRequestsFail)
{
    AppDatabase db(path());
    await(db.execute("SELECT 1"));
    // Shutdown comes after the connection is open. Later requests must fail rather than reopen the
    // file.
    db.shutdown();
    EXPECT_THROW(await(db.execute("SELECT 1")), DatabaseError);
}

} // namespace
