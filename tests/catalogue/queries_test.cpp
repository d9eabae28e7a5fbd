/*
 * Exercises the catalogue query helpers against a real AppDatabase file in a temporary directory.
 * The fixture registers three volumes, with only "backup" flagged as a backup. Its helpers insert
 * a content row by hash, add volume or phone copies, and read rows or a single integer back
 * through await, which blocks until each database task finishes. Each test builds a small scenario
 * this way and then checks rows in mapped_files, file_copies, file_tags and tag_dictionary. Some
 * tests instead evaluate an SQL fragment such as copyCount, isSafe or pcPathFilter inside a
 * SELECT.
 */
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "support/awaittask.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gavrello;
using namespace gavrello::queries;
using test::await;

namespace {

// Home folder handed to preferredCopyPathOf; the PreferredCopy test expects paths under
// "/home/ann/" to count as home and "/home/anna/" not to.
const QString kHome = QStringLiteral("/home/ann");

// A small catalogue: a backup drive, a USB archive, the home volume and a phone.
class QueriesTest : public testing::Test {
protected:
    // dir must stay declared before db: db's initializer calls dir.filePath, and members are built
    // in declaration order and destroyed in reverse, so the database is gone before the folder is
    // removed.
    QTemporaryDir dir;
    AppDatabase db{dir.filePath("gavrello.db")};

    // Every test starts from these three volumes; the preferred-copy and isSafe expectations
    // depend on "backup" being the only one with isBackup set.
    void SetUp() override
    {
        addVolume("home", false);
        addVolume("usb", false);
        addVolume("backup", true);
    }

    // Label equals id, and every volume shares type "internal" and root "/", so tests tell volumes
    // apart only by id and backup flag.
    void addVolume(const QString& id, bool isBackup)
    {
        Volume volume;
        volume.id = id;
        volume.label = id;
        volume.type = "internal";
        volume.rootPath = "/";
        volume.isBackup = isBackup;
        await(db.insertVolume(volume));
    }

    // Upserts a photo owned by "pc" with size 100, created_at 1000 and position (45, 9), then
    // reads its row id inside the same transaction; that id is what addCopy and copyCountOf take,
    // and front() relies on the upsert having left a row for the hash.
    qint64 addFile(const QString& hash)
    {
        return await(db.transaction([hash](SqlConnection& c) {
            upsertMappedFile(c, {hash, hash + ".jpg", 100, 1000, 45.0, 9.0, kPhoto, "pc"});
            return *c.select("SELECT id FROM mapped_files WHERE hash = ?", {hash}).front().integer(u"id");
        }));
    }

    // Every copy added here has status kStatusLocal and kind "folder"; syncedAt defaults to 1
    // unless a test needs to tell two recordings apart.
    void addCopy(qint64 fileId, const QString& volumeId, const QString& path, qint64 syncedAt = 1)
    {
        await(db.run([=](SqlConnection& c) {
            insertVolumeCopy(c, fileId, {volumeId, path, "folder", kStatusLocal, syncedAt});
        }));
    }

    // Goes by hash rather than row id, with an empty fourth argument and synced time 7;
    // PhoneCopyUpsertRefreshesStatusAndTime expects an unknown hash to add nothing.
    void addPhoneCopy(const QString& hash, const QString& device, const QString& path)
    {
        await(db.run([=](SqlConnection& c) { upsertPhoneCopy(c, hash, device, path, "", 7); }));
    }

    SqlRow fileRow(const QString& hash)
    {
        return await(db.select("SELECT * FROM mapped_files WHERE hash = ?", {hash})).front();
    }

    // Returns the first value of the first row as an integer, so the query must yield at least one
    // row whose first column is an integer, such as COUNT(*).
    qint64 scalar(const QString& sql, SqlParams params = {})
    {
        return *await(db.select(sql, std::move(params))).front().values().front().toInteger();
    }

    // copyCount() is an aggregate over the file's file_copies rows; CopyCountCountsPlaces expects
    // it to count each volume once and each phone device once.
    qint64 copyCountOf(qint64 fileId)
    {
        return scalar("SELECT " + copyCount() + " FROM file_copies WHERE mapped_file_id = ?", {fileId});
    }
};

// The cases run in order on the same hash, each starting from the state the previous one left. For
// example, case three sets lat to 1.0, and case four, with no position, keeps 1.0 while its
// non-zero size 300 and date 2000 replace 100 and 1000.
TEST_F(QueriesTest, FullUpsertOfAKnownHash)
{
    addFile("h");
    struct Case {
        const char* why;
        MappedFileRecord update;
        std::optional<double> lat;
        qint64 size;
        qint64 createdAt;
        QString name;
    };
    // Each row updates the same content again; the expectations accumulate.
    const Case cases[] = {
        {"no position keeps the old one", {"h", "h.jpg", 100, 1000, std::nullopt, std::nullopt, kPhoto, "pc"}, 45.0,
         100, 1000, "h.jpg"},
        {"size and date of 0 keep the stored ones", {"h", "h.jpg", 0, 0, std::nullopt, std::nullopt, kPhoto, "pc"},
         45.0, 100, 1000, "h.jpg"},
        {"NULL size and date keep them too", {"h", "h.jpg", std::nullopt, std::nullopt, 1.0, 2.0, kPhoto, "pc"}, 1.0,
         100, 1000, "h.jpg"},
        {"the newest name wins", {"h", "IMG_1.jpg", 300, 2000, std::nullopt, std::nullopt, kVideo, "phone"}, 1.0, 300,
         2000, "IMG_1.jpg"},
    };
    for (const Case& c : cases) {
        await(db.run([&](SqlConnection& connection) { upsertMappedFile(connection, c.update); }));
        const SqlRow row = fileRow("h");
        EXPECT_EQ(row.real(u"lat"), c.lat) << c.why;
        EXPECT_EQ(row.integer(u"size"), c.size) << c.why;
        EXPECT_EQ(row.integer(u"created_at"), c.createdAt) << c.why;
        EXPECT_EQ(row.text(u"name"), c.name) << c.why;
        // The first recorder and the classification never change.
        EXPECT_EQ(row.text(u"media_type"), kPhoto) << c.why;
        EXPECT_EQ(row.text(u"owner_device_id"), "pc") << c.why;
    }
    // Four upserts of hash "h" must leave a single row, so the hash identifies the content.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM mapped_files"), 1);
}

// upsertMappedFilePosition is expected to change only lat and lng of a known hash, to leave them
// alone when none is given, and to create a full row for an unknown hash; here that row gets
// created_at 6.
TEST_F(QueriesTest, PositionOnlyUpsertChangesNothingButThePosition)
{
    addFile("h");
    await(db.run([](SqlConnection& c) {
        // Name, size, date and type all differ from the stored row and no position is given, so
        // nothing may change.
        upsertMappedFilePosition(c, {"h", "renamed.jpg", 5, 5, std::nullopt, std::nullopt, kVideo, "phone"});
    }));
    SqlRow row = fileRow("h");
    EXPECT_EQ(row.text(u"name"), "h.jpg");
    EXPECT_EQ(row.integer(u"size"), 100);
    EXPECT_EQ(row.real(u"lat"), 45.0);

    await(db.run([](SqlConnection& c) {
        upsertMappedFilePosition(c, {"h", "renamed.jpg", 5, 5, 10.0, 20.0, kVideo, "phone"});
        upsertMappedFilePosition(c, {"new", "n.mp4", 5, 6, std::nullopt, std::nullopt, kVideo, "phone"});
    }));
    row = fileRow("h");
    EXPECT_EQ(row.real(u"lat"), 10.0);
    EXPECT_EQ(row.real(u"lng"), 20.0);
    EXPECT_EQ(row.text(u"name"), "h.jpg");
    EXPECT_EQ(fileRow("new").integer(u"created_at"), 6);
}

// The second recording of the same volume and path, made by hash, must not replace synced_at 111
// or status local with 222 and ok.
TEST_F(QueriesTest, RecordingTheSameVolumeCopyTwiceKeepsTheFirst)
{
    const qint64 id = addFile("h");
    addCopy(id, "usb", "/media/usb/a.jpg", 111);
    await(db.run([](SqlConnection& c) {
        insertVolumeCopyByHash(c, "h", {"usb", "/media/usb/a.jpg", "folder", kStatusOk, 222});
    }));
    const SqlRows rows = await(db.select("SELECT * FROM file_copies"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().integer(u"synced_at"), 111);
    EXPECT_EQ(rows.front().text(u"status"), kStatusLocal);
    // For a volume copy, device_id holds the volume id; phone copies leave volume_id NULL instead,
    // as checked in PhoneCopyUpsertRefreshesStatusAndTime.
    EXPECT_EQ(rows.front().text(u"device_id"), "usb");
    EXPECT_EQ(rows.front().text(u"volume_id"), "usb");
}

// Places traced: "a" on home plus phone-1 gives 2, even with an empty phone path; "b" at two paths
// on usb gives 1; "c" on phone-1 gives 1, and adding phone-2 gives 2.
TEST_F(QueriesTest, CopyCountCountsPlaces)
{
    const qint64 a = addFile("a");
    addCopy(a, "home", "/home/ann/Pictures/a.jpg");
    addPhoneCopy("a", "phone-1", "");
    EXPECT_EQ(copyCountOf(a), 2) << "a PC copy and a phone copy";

    const qint64 b = addFile("b");
    addCopy(b, "usb", "/media/usb/1/b.jpg");
    addCopy(b, "usb", "/media/usb/2/b.jpg");
    EXPECT_EQ(copyCountOf(b), 1) << "two copies on one volume";

    const qint64 c = addFile("c");
    addPhoneCopy("c", "phone-1", "/storage/emulated/0/DCIM/c.jpg");
    EXPECT_EQ(copyCountOf(c), 1) << "phone only";
    addPhoneCopy("c", "phone-2", "/storage/emulated/0/DCIM/c.jpg");
    EXPECT_EQ(copyCountOf(c), 2) << "two phones";
}

// Expected preference: a non-backup volume over a backup one, then a path under kHome over others;
// no result when only phone copies without paths exist or when the id has no copies.
TEST_F(QueriesTest, PreferredCopy)
{
    const qint64 backedUp = addFile("a");
    addCopy(backedUp, "backup", "/media/backup/a.jpg");
    addCopy(backedUp, "usb", "/media/usb/a.jpg");
    auto preferred = [&](qint64 id) {
        return await(db.run([id](SqlConnection& c) { return preferredCopyPathOf(c, id, kHome); }));
    };
    EXPECT_EQ(preferred(backedUp), "/media/usb/a.jpg") << "a non-backup copy beats the backup";

    const qint64 twoLocal = addFile("b");
    addCopy(twoLocal, "usb", "/media/usb/b.jpg");
    addCopy(twoLocal, "home", "/home/ann/Pictures/b.jpg");
    EXPECT_EQ(preferred(twoLocal), "/home/ann/Pictures/b.jpg") << "the copy under the home folder wins";

    const qint64 lookalike = addFile("c");
    // "/home/anna/c.jpg" begins with the characters of "/home/ann", but only "/home/ann/c.jpg" is
    // expected to match home, so the home volume copy wins.
    addCopy(lookalike, "usb", "/home/anna/c.jpg");
    addCopy(lookalike, "home", "/home/ann/c.jpg");
    EXPECT_EQ(preferred(lookalike), "/home/ann/c.jpg") << "a sibling folder sharing the prefix is not home";

    const qint64 phoneOnly = addFile("d");
    addPhoneCopy("d", "phone-1", "");
    addPhoneCopy("d", "phone-2", "");
    EXPECT_EQ(preferred(phoneOnly), std::nullopt) << "phone copies without a path";

    // No addFile in this test returned 999, so the id has no copies.
    const qint64 noSuchFile = 999;
    EXPECT_EQ(preferred(noSuchFile), std::nullopt);
}

// Expected flags: isSafe is 1 for a file with a home copy plus a backup copy; isUnsafe is 1 for
// one with a PC copy but none on a backup volume; a file only on a phone gives 0 for both.
TEST_F(QueriesTest, SafeAndUnsafeFiles)
{
    const qint64 safe = addFile("safe");
    addCopy(safe, "home", "/home/ann/safe.jpg");
    addCopy(safe, "backup", "/media/backup/safe.jpg");
    const qint64 unsafe = addFile("unsafe");
    addCopy(unsafe, "usb", "/media/usb/unsafe.jpg");
    addPhoneCopy("unsafe", "phone", "/storage/emulated/0/unsafe.jpg");
    const qint64 phoneOnly = addFile("phone");
    addPhoneCopy("phone", "phone", "/storage/emulated/0/phone.jpg");

    auto flags = [&](qint64 id) {
        // Both fragments take the file id through placeholders, three between them, so all three
        // are bound to the same id.
        const SqlRow row = await(db.select("SELECT " + isSafe("?") + " AS safe, " + isUnsafe("?") + " AS unsafe",
                                           {id, id, id}))
                               .front();
        return std::pair(*row.integer(u"safe"), *row.integer(u"unsafe"));
    };
    EXPECT_EQ(flags(safe), std::pair(qint64(1), qint64(0)));
    EXPECT_EQ(flags(unsafe), std::pair(qint64(0), qint64(1)));
    EXPECT_EQ(flags(phoneOnly), std::pair(qint64(0), qint64(0))) << "at risk, but not on the PC";

    // kIsSafeAggregate is evaluated over one file's copies joined with their volumes; the LEFT
    // JOIN keeps copies whose volume_id is NULL, such as phone copies.
    const qint64 perFileSafe = scalar("SELECT " + kIsSafeAggregate +
                                          " FROM file_copies LEFT JOIN volumes ON volumes.id = file_copies.volume_id "
                                          "WHERE file_copies.mapped_file_id = ?",
                                      {safe});
    EXPECT_EQ(perFileSafe, 1);
}

// isPhonePath is expected to accept files below a phone storage root and to reject an empty path,
// the root folder itself and a "storage" folder inside a home path.
TEST_F(QueriesTest, PhonePaths)
{
    const std::pair<const char*, bool> cases[] = {
        {"/storage/emulated/0/DCIM/a.jpg", true},
        {"/sdcard/DCIM/a.jpg", true},
        {"", false},
        {"/home/ann/storage/a.jpg", false},
        {"/storage", false}, // the folder itself, not a file in it
    };
    for (const auto& [path, phone] : cases)
        EXPECT_EQ(isPhonePath(QString::fromUtf8(path)), phone) << path;

    const qint64 id = addFile("h");
    addCopy(id, "home", "/home/ann/h.jpg");
    addPhoneCopy("h", "phone", "/sdcard/h.jpg");
    addPhoneCopy("h", "phone", "");
    // Of this file's copies, pcPathFilter keeps only the home volume one; the "/sdcard" path and
    // the empty path are both excluded.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM file_copies WHERE " + pcPathFilter()), 1);
}

TEST_F(QueriesTest, PhoneCopyUpsertRefreshesStatusAndTime)
{
    addFile("h");
    addPhoneCopy("h", "phone", "/storage/emulated/0/h.jpg");
    await(db.execute("UPDATE file_copies SET status = 'ok'"));
    // Same hash, device and path as before, so the single row is updated: status returns to
    // kStatusLocal and synced_at becomes 99.
    await(db.run([](SqlConnection& c) { upsertPhoneCopy(c, "h", "phone", "/storage/emulated/0/h.jpg", "0", 99); }));
    const SqlRows rows = await(db.select("SELECT * FROM file_copies"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().text(u"status"), kStatusLocal);
    EXPECT_EQ(rows.front().integer(u"synced_at"), 99);
    EXPECT_TRUE(rows.front().isNull(u"volume_id"));
    // "unknown-hash" has no mapped_files row, so no phone copy may appear for it.
    await(db.run([](SqlConnection& c) { upsertPhoneCopy(c, "unknown-hash", "phone", "/sdcard/x.jpg", "", 1); }));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM file_copies"), 1) << "no copy without its content";
}

// Attaching the same tag twice keeps one link in file_tags but raises use_count in tag_dictionary
// to 2.
TEST_F(QueriesTest, TagAttachCountsEveryAttach)
{
    addFile("h");
    await(db.run([](SqlConnection& c) {
        attachTag(c, "h", "mare");
        attachTag(c, "h", "mare");
    }));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM file_tags"), 1);
    EXPECT_EQ(scalar("SELECT use_count FROM tag_dictionary WHERE tag = 'mare'"), 2);
}

// removeContent must delete the mapped_files row of "gone" along with its copy and tag link, leave
// "kept" untouched, and not lower the dictionary's use_count of 2.
TEST_F(QueriesTest, RemovingAContentLeavesOthersAlone)
{
    const qint64 gone = addFile("gone");
    const qint64 kept = addFile("kept");
    addCopy(gone, "home", "/home/ann/gone.jpg");
    addCopy(kept, "home", "/home/ann/kept.jpg");
    await(db.run([](SqlConnection& c) {
        attachTag(c, "gone", "x");
        attachTag(c, "kept", "x");
        removeContent(c, "gone");
    }));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM mapped_files"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM file_copies WHERE mapped_file_id = ?", {kept}), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM file_copies"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM file_tags"), 1);
    EXPECT_EQ(scalar("SELECT use_count FROM tag_dictionary WHERE tag = 'x'"), 2) << "the dictionary keeps counting";
}

} // namespace
