/*
 * Tests deduplicateVolumes on a VolumesTest database. Volumes that share a scanFrom folder are
 * merged into the most recently scanned one, their file copies move to it, and each removal is
 * logged. Volumes without scanFrom are left alone. A second case makes the copy update fail
 * through a trigger and checks that the error is logged and that no volume is removed.
 */
#include "volumes/volumededuplication.h"
#include "volumesfixture.h"

using namespace gavrello;
using test::await;

namespace {

class VolumeDeduplicationTest : public test::VolumesTest {
protected:
    void add(const QString& id, std::optional<QString> scanFrom, std::optional<qint64> lastScanned)
    {
        Volume volume;
        volume.id = id;
        volume.label = "Disco " + id;
        volume.type = "removable";
        volume.rootPath = "/media/" + id;
        volume.scanFrom = scanFrom;
        volume.lastScanned = lastScanned;
        addVolume(volume);
    }

    // Adds one mapped photo and one local copy of it on volumeId inside a single transaction, so
    // each call adds one file_copies row for that volume.
    void copyOn(const QString& volumeId, const QString& path)
    {
        await(state->db().transaction([=](SqlConnection& c) {
            queries::upsertMappedFile(c, {path, path, 1, 1, std::nullopt, std::nullopt, queries::kPhoto, "pc"});
            queries::insertVolumeCopyByHash(c, path, {volumeId, path, "f", queries::kStatusLocal, 1});
        }));
    }

    QStringList ids()
    {
        QStringList list;
        for (const Volume& volume : volumes())
            list << volume.id;
        list.sort();
        return list;
    }
};

TEST_F(VolumeDeduplicationTest, VolumesScannedFromOneFolderBecomeTheMostRecentlyScannedOne)
{
    // /media/foto holds three volumes, never scanned, scanned at 100 and scanned at 200, so
    // "recent" wins. /media/video holds a tie at 50, and /media/musica has one volume only.
    add("never", "/media/foto", std::nullopt);
    add("old", "/media/foto", 100);
    add("recent", "/media/foto", 200);
    add("tie-first", "/media/video", 50);
    add("tie-second", "/media/video", 50);
    add("alone", "/media/musica", std::nullopt);
    add("unscanned-a", std::nullopt, std::nullopt);
    add("unscanned-b", std::nullopt, std::nullopt);
    copyOn("never", "/media/foto/a.jpg");
    copyOn("old", "/media/foto/b.jpg");
    copyOn("recent", "/media/foto/c.jpg");
    copyOn("tie-second", "/media/video/d.mp4");

    await(deduplicateVolumes(state->db()));

    // The volumes without scanFrom stay, even though neither has a folder to share.
    EXPECT_EQ(ids(), (QStringList{"alone", "recent", "tie-first", "unscanned-a", "unscanned-b"}));
    // 3 = recent's own copy plus the copies moved from "old" and "never".
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_copies WHERE volume_id = 'recent'"), 3);
    // Equal scan times keep the volume added first, which receives tie-second's copy.
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_copies WHERE volume_id = 'tie-first'"), 1) << "a tie keeps the first read";
    // Only volume_id moves; device_id still names the volume the copy was found on.
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_copies WHERE device_id = 'old'"), 1) << "moved copies keep their device";
    for (const QString removed : {"Dedup volumi: rimosso Disco old (old)", "Dedup volumi: rimosso Disco never (never)",
                                  "Dedup volumi: rimosso Disco tie-second (tie-second)"})
        EXPECT_TRUE(log.contains(removed)) << removed.toStdString();
}

TEST_F(VolumeDeduplicationTest, AnErrorIsLoggedAndChangesNothing)
{
    add("a", "/media/foto", 1);
    add("b", "/media/foto", 2);
    // A copy table the statement cannot update: the whole merge is undone.
    await(state->db().execute("CREATE TRIGGER refuse BEFORE UPDATE ON file_copies BEGIN SELECT RAISE(ABORT, 'no'); END"));
    copyOn("a", "/media/foto/a.jpg");

    await(deduplicateVolumes(state->db()));

    EXPECT_TRUE(log.containsStart("Dedup volumi error: "));
    // Both volumes remain, so the removal was rolled back along with the failed update.
    EXPECT_EQ(ids(), (QStringList{"a", "b"}));
}

} // namespace
