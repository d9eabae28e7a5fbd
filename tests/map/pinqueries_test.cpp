/*
 * Tests the map's pin queries on a temporary database holding a home internal volume and a backup
 * removable volume. The add helper stores one mapped file with one copy; the copy's status depends
 * on whether the volume is the backup, and its created value orders the results. Queries run
 * through db.run, and their pins are compared by hash, path, copy count, safety and tags. One test
 * checks that gpsPins agrees, file by file, with the one-file statements copyCount, isSafe and
 * preferredCopyPathOf.
 */
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "map/pinqueries.h"
#include "support/awaittask.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gavrello;
using namespace gavrello::queries;
using test::await;

namespace {

const QString kHome = QStringLiteral("/home/ann");

class PinQueriesTest : public testing::Test {
protected:
    QTemporaryDir dir;
    AppDatabase db{dir.filePath("gavrello.db")};

    void SetUp() override
    {
        await(db.execute("INSERT INTO volumes (id, label, type, root_path, is_backup) VALUES "
                         "('home', 'Home', 'internal', '/', 0), ('backup', 'Backup', 'removable', '/media/b', 1)"));
    }

    // A file with one copy; `created` orders the lists.
    void add(const QString& hash, std::optional<double> lat, std::optional<double> lng, const QString& media,
             const QString& path, qint64 created, const QString& volume = "home")
    {
        await(db.transaction([=](SqlConnection& c) {
            upsertMappedFile(c, {hash, hash + ".jpg", 10, created, lat, lng, media, "pc"});
            // A copy added on the backup volume gets the backup status, so such a file comes back
            // as safe.
            insertVolumeCopyByHash(c, hash, {volume, path, "f", copyStatusFor(volume == "backup"), 1});
        }));
    }

    template <typename Fn>
    QStringList idsOf(Fn query)
    {
        // Keeps only each pin's hash, in the order the query returned them.
        QStringList ids;
        for (const PhotoPin& pin : await(db.run(query)))
            ids << pin.hash;
        return ids;
    }
};

TEST_F(PinQueriesTest, GpsPinsArePositionedPhotosAndVideosNewestFirst)
{
    add("photo", 45, 9, kPhoto, "/home/ann/Pictures/a.jpg", 100);
    add("video", 46, 10, kVideo, "/home/ann/Videos/v.mp4", 300);
    add("zero", 0, 0, kPhoto, "/home/ann/Pictures/z.jpg", 200);
    add("halfzero", 0, 12, kPhoto, "/home/ann/Pictures/h.jpg", 250); // only (0, 0) is no position
    add("unplaced", std::nullopt, std::nullopt, kPhoto, "/home/ann/Pictures/u.jpg", 400);
    add("pdf", 45, 9, kDocument, "/home/ann/Documents/d.pdf", 500);
    await(db.run([](SqlConnection& c) {
        attachTag(c, "photo", "mare");
        attachTag(c, "photo", "estate");
        insertVolumeCopyByHash(c, "photo", {"backup", "/media/b/a.jpg", "b", kStatusOk, 1});
    }));

    // Left out: zero at (0, 0), unplaced with no position, and the pdf, a document. The rest come
    // newest first by created.
    EXPECT_EQ(idsOf([](SqlConnection& c) { return pinqueries::gpsPins(c, kHome); }),
              QStringList({"video", "halfzero", "photo"}));
    const std::vector<PhotoPin> pins = await(db.run([](SqlConnection& c) { return pinqueries::gpsPins(c, kHome); }));
    const PhotoPin& photo = pins.back();
    EXPECT_EQ(photo.path, "/home/ann/Pictures/a.jpg") << "the non-backup copy is preferred";
    // Two copies, one on home and one on backup; the backup copy makes the file safe.
    EXPECT_EQ(photo.copies, 2);
    EXPECT_TRUE(photo.isSafe);
    EXPECT_EQ(QSet<QString>(photo.tags.begin(), photo.tags.end()), QSet<QString>({"mare", "estate"}));
    EXPECT_EQ(photo.size, 10);
    EXPECT_EQ(photo.capturedAt, 100);
    // video has only its local home copy, so it is not safe.
    EXPECT_FALSE(pins.front().isSafe);
    EXPECT_EQ(pins.front().mediaType, kVideo);
}

TEST_F(PinQueriesTest, GpsPinsWeighCopiesAsTheOneFileQueriesDo)
{
    // Each file's copies: device, volume (NULL for none), path, status.
    struct Copy {
        const char* device;
        std::optional<QString> volume;
        const char* path;
        const char* status;
    };
    const struct {
        const char* hash;
        std::vector<Copy> copies;
    } files[] = {
        {"home-and-backup", {{"pc", "home", "/home/ann/a.jpg", "local"}, {"pc", "backup", "/media/b/a.jpg", "ok"}}},
        {"backup-only", {{"pc", "backup", "/media/b/b.jpg", "ok"}}},
        {"drive-and-phone", {{"android", std::nullopt, "/storage/c.jpg", "ok"}, {"pc", "drive", "/media/d/c.jpg", "local"}}},
        {"missing-only", {{"pc", "home", "/home/ann/d.jpg", "missing"}}},
        {"no-copies", {}},
        {"one-volume-twice", {{"pc", "home", "/home/ann/x/e.jpg", "local"}, {"pc", "home", "/home/ann/y/e.jpg", "local"}}},
        {"device-named-as-volume", {{"home", std::nullopt, "/home/ann/f.jpg", "local"}, {"pc", "home", "/media/x/f.jpg", "local"}}},
        {"unknown-volume", {{"pc", "gone", "/home/ann/h.jpg", "local"}, {"pc", "drive", "/media/d/h.jpg", "local"}}},
        {"empty-path", {{"pc", "home", "", "local"}, {"pc", "backup", "/media/b/i.jpg", "ok"}}},
    };
    // Adds a third volume, a removable drive that is not a backup, used by the drive-and-phone and
    // unknown-volume cases.
    await(db.execute("INSERT INTO volumes (id, label, type, root_path, is_backup) VALUES ('drive', 'D', 'removable', '/media/d', 0)"));
    qint64 created = 1;
    for (const auto& file : files) {
        // add inserts a placeholder copy that is deleted at once, so only the listed copies
        // remain; no-copies keeps none.
        add(file.hash, 45, 9, kPhoto, "/placeholder", created++);
        await(db.run([&file](SqlConnection& c) {
            c.execute("DELETE FROM file_copies WHERE path = '/placeholder'");
            for (const Copy& copy : file.copies)
                c.execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, synced_at) "
                          "SELECT id, ?, ?, 'f', ?, ?, 1 FROM mapped_files WHERE hash = ?",
                          {copy.device, copy.path, copy.status, copy.volume, file.hash});
        }));
    }

    const std::vector<PhotoPin> pins = await(db.run([](SqlConnection& c) { return pinqueries::gpsPins(c, kHome); }));
    // All nine files are positioned photos, including the one with no copies, so each yields
    // exactly one pin.
    ASSERT_EQ(pins.size(), std::size(files));
    for (const PhotoPin& pin : pins) {
        // What the statements that look at one file at a time say about it.
        const auto [path, copies, safe] = await(db.run([hash = pin.hash](SqlConnection& c) {
            const qint64 id = c.select("SELECT id FROM mapped_files WHERE hash = ?", {hash}).front().integer(u"id").value();
            // isSafe takes the file id as a bound parameter, so the id is bound twice: once there
            // and once in the WHERE.
            const SqlRow counts = c.select("SELECT " + copyCount("fc") + " AS copies, " + isSafe("?") +
                                               " AS safe FROM file_copies fc WHERE fc.mapped_file_id = ?",
                                           {id, id})
                                      .front();
            // A file with no preferred path compares as an empty string, and a missing count as 0.
            return std::tuple(preferredCopyPathOf(c, id, kHome).value_or(QString()),
                              int(counts.integer(u"copies").value_or(0)), counts.integer(u"safe") == 1);
        }));
        EXPECT_EQ(pin.path, path) << pin.hash.toStdString();
        EXPECT_EQ(pin.copies, copies) << pin.hash.toStdString();
        EXPECT_EQ(pin.isSafe, safe) << pin.hash.toStdString();
    }
    // created runs from 1 to 9 and pins come newest first, so the last pin is home-and-backup.
    EXPECT_EQ(pins.back().path, "/home/ann/a.jpg") << "the home copy rather than the backup";
}

TEST_F(PinQueriesTest, RecentFilesLeaveOutDownloads)
{
    add("pictures", std::nullopt, std::nullopt, kPhoto, "/home/ann/Pictures/a.jpg", 1);
    add("downloads", std::nullopt, std::nullopt, kPhoto, "/home/ann/Downloads/b.jpg", 2);
    add("download", std::nullopt, std::nullopt, kVideo, "/home/ann/Download/c.mp4", 3);
    add("windows", std::nullopt, std::nullopt, kPhoto, "C:\\Users\\ann\\Downloads\\d.jpg", 4);
    add("lookalike", std::nullopt, std::nullopt, kPhoto, "/home/ann/MyDownloads/e.jpg", 5);
    add("song", std::nullopt, std::nullopt, kAudio, "/home/ann/Music/s.mp3", 6);
    // Also in Pictures, but a present copy in Downloads is enough to leave it out.
    add("both", std::nullopt, std::nullopt, kPhoto, "/home/ann/Downloads/f.jpg", 7);
    await(db.run([](SqlConnection& c) {
        insertVolumeCopyByHash(c, "both", {"home", "/home/ann/Pictures/f.jpg", "Pictures", kStatusLocal, 1});
    }));
    // Downloads, Download, the Windows path and both are left out, and so is the audio file.
    // lookalike passes because MyDownloads is not a download folder. The result is newest first.
    EXPECT_EQ(idsOf([](SqlConnection& c) { return pinqueries::recentFiles(c, kHome); }),
              QStringList({"lookalike", "pictures"}));
}

TEST_F(PinQueriesTest, AreaPinsArePhotosInsideTheBounds)
{
    add("milano", 45.46, 9.19, kPhoto, "/home/ann/a.jpg", 1);
    add("roma", 41.9, 12.5, kPhoto, "/home/ann/b.jpg", 2);
    add("milano-video", 45.47, 9.2, kVideo, "/home/ann/c.mp4", 3);
    add("edge", 46, 10, kPhoto, "/media/b/d.jpg", 4, "backup");
    const AreaBounds north{45, 46, 9, 10};
    // roma is outside and the video is not a photo. edge at (46, 10) is included, so points on the
    // limits count as inside.
    EXPECT_EQ(idsOf([north](SqlConnection& c) { return pinqueries::areaPins(c, north, kHome); }),
              QStringList({"edge", "milano"}));
    const std::vector<PhotoPin> pins =
        await(db.run([north](SqlConnection& c) { return pinqueries::areaPins(c, north, kHome); }));
    EXPECT_TRUE(pins.front().isSafe);
    // edge is newest, and its only copy is on the backup, so that path is returned and it is safe.
    EXPECT_EQ(pins.front().path, "/media/b/d.jpg");
    EXPECT_EQ(pins.back().copies, 1);
}

TEST_F(PinQueriesTest, SearchExactAndPartial)
{
    add("beach", 44, 8, kPhoto, "/home/ann/Pictures/Vacanze/IMG_0001.JPG", 1);
    add("noplace", std::nullopt, std::nullopt, kPhoto, "/home/ann/Pictures/Casa/IMG_0002.jpg", 2);
    await(db.run([](SqlConnection& c) {
        attachTag(c, "noplace", "Natale");
        c.execute("UPDATE mapped_files SET file_description = 'Cena di famiglia' WHERE hash = 'noplace'");
    }));
    auto search = [&](const QString& text, SearchMatch match) {
        // Wraps searchPins so that each case compares only the hashes found.
        return idsOf([=](SqlConnection& c) { return pinqueries::searchPins(c, text, match, kHome); });
    };
    const struct {
        const char* text;
        SearchMatch match;
        QStringList found;
        const char* why;
    } cases[] = {
        {"  BEACH.JPG ", SearchMatch::ExactName, {"beach"}, "letter case and spaces around the name"},
        {"beach", SearchMatch::ExactName, {}, "exact means the whole name"},
        {"natale", SearchMatch::Partial, {"noplace"}, "a tag"},
        {"FAMIGLIA", SearchMatch::Partial, {"noplace"}, "the description"},
        {"vacanze", SearchMatch::Partial, {"beach"}, "the folder"},
        {"pictures", SearchMatch::Partial, {"noplace", "beach"}, "the path, newest first"},
        {"nothing", SearchMatch::Partial, {}, "no match"},
    };
    // Exact matching ignores case and surrounding spaces but needs the whole name. Partial
    // matching looks at tags, the description, the folder and the path.
    for (const auto& c : cases)
        EXPECT_EQ(search(c.text, c.match), c.found) << c.why;

    const std::vector<PhotoPin> results = await(db.run(
        [](SqlConnection& c) { return pinqueries::searchPins(c, "casa", SearchMatch::Partial, kHome); }));
    ASSERT_EQ(results.size(), 1u);
    // noplace has no position; its lat reads 0.
    EXPECT_EQ(results.front().lat, 0) << "a result without a position still comes back";
    EXPECT_EQ(results.front().tags, QStringList{"Natale"});
}

TEST_F(PinQueriesTest, UnsafeCountAndOpenablePath)
{
    add("unsafe", 1, 1, kPhoto, "/home/ann/a.jpg", 1);
    add("safe", 1, 1, kPhoto, "/home/ann/b.jpg", 2);
    await(db.run([](SqlConnection& c) {
        insertVolumeCopyByHash(c, "safe", {"backup", "/media/b/b.jpg", "b", kStatusOk, 1});
        upsertMappedFile(c, {"phone", "p.jpg", 1, 1, std::nullopt, std::nullopt, kPhoto, "phone"});
        upsertPhoneCopy(c, "phone", "phone", "/storage/emulated/0/p.jpg", "0", 1);
    }));
    // Three files exist, but unsafeCount reports one.
    EXPECT_EQ(await(db.run([](SqlConnection& c) { return pinqueries::unsafeCount(c); })), 1);
    // safe has copies on home and backup, and the home path is returned. An unknown hash gives
    // nullopt.
    EXPECT_EQ(await(db.run([](SqlConnection& c) { return pinqueries::openablePath(c, "safe", kHome); })),
              "/home/ann/b.jpg");
    EXPECT_EQ(await(db.run([](SqlConnection& c) { return pinqueries::openablePath(c, "nope", kHome); })),
              std::nullopt);
}

} // namespace
