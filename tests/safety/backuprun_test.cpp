/*
 * Runs BackupRun against the fixture's catalogue and checks the files it writes on the backup
 * drive, the copy rows it records, the state and signals it reports, and its log lines. The
 * scenarios cover which sources are selected, destinations already holding the same or another
 * content, missing sources, failed copies, a stop request, progress logging, an unplugged or
 * foreign drive, and backing up to every backup volume at once.
 */
#include "backupfixture.h"

#include <QDirIterator>

#include <sys/stat.h>

using namespace gavrello;
using test::await;

namespace {

class BackupRunTest : public test::BackupTest {
protected:
    // Lists every file below folder, hidden ones included, as paths relative to it. mid() drops
    // the folder and its slash, and the list is sorted so comparisons don't depend on directory
    // order.
    QStringList filesIn(const QString& folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(folder.size() + 1);
        files.sort();
        return files;
    }
};

TEST_F(BackupRunTest, EveryFileGoesToTheBackupFolderAndTurnsSafe)
{
    const QString home = platform.homePath();
    const QString a = catalogueFile(home + "/Pictures/2023/a.jpg", "photo a");
    const QString v = catalogueFile(home + "/Videos/v.mp4", "video v", "pc", queries::kVideo);
    const QString b = catalogueFile(outside("Foto/vacanze/b.jpg"), "photo b");
    const QString m = catalogueFile(outside("musica/m.mp3"), "song m", "pc", queries::kAudio);
    // The source's modification time, 1'600'000'000 seconds after the epoch, must reach the copy
    // unchanged.
    const QDateTime taken = QDateTime::fromSecsSinceEpoch(1'600'000'000);
    setModified(home + "/Videos/v.mp4", taken);
    // One run should raise and then lower the backing-up flag, which gives two signals.
    QSignalSpy backingUp(state.get(), &AppState::isBackingUpChanged);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    backup();

    // Files under home keep their folders (Pictures/2023, Videos). b.jpg and m.mp3 from outside
    // lose theirs and go by media type.
    EXPECT_EQ(filesIn(backupPath),
              (QStringList{"Music/m.mp3", "Pictures/2023/a.jpg", "Pictures/b.jpg", "Videos/v.mp4"}));
    EXPECT_EQ(contentOf(backupPath + "/Pictures/2023/a.jpg"), "photo a");
    EXPECT_EQ(contentOf(backupPath + "/Music/m.mp3"), "song m");
    EXPECT_EQ(QFileInfo(backupPath + "/Videos/v.mp4").lastModified(), taken) << "a later scan dates it by this";

    const QMap<QString, QString> expected{{backupPath + "/Pictures/2023/a.jpg", a},
                                          {backupPath + "/Videos/v.mp4", v},
                                          {backupPath + "/Pictures/b.jpg", b},
                                          {backupPath + "/Music/m.mp3", m}};
    EXPECT_EQ(copiesOn("b1"), expected);
    // Rows come ordered by path (Music/m.mp3, Pictures/2023/a.jpg, Pictures/b.jpg, Videos/v.mp4).
    // Each folder is the last folder of its path, hence "2023" second.
    const SqlRows rows = await(state->db().select(
        "SELECT device_id, folder, status, synced_at FROM file_copies WHERE volume_id = 'b1' ORDER BY path"));
    QStringList folders;
    for (const SqlRow& row : rows) {
        EXPECT_EQ(row.text(u"device_id"), "b1");
        EXPECT_EQ(row.text(u"status"), "ok");
        // A missing synced_at counts as 0 and fails; a present one must not be older than the
        // moment the run began.
        EXPECT_GE(row.integer(u"synced_at").value_or(0), before);
        folders << *row.text(u"folder");
    }
    EXPECT_EQ(folders, (QStringList{"Music", "2023", "Pictures", "Videos"}));
    // Their pins turn green: every file is safe and none is at risk.
    EXPECT_EQ(count("SELECT COUNT(*) FROM mapped_files mf WHERE " + queries::isSafe("mf.id")), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM mapped_files mf WHERE " + queries::isUnsafe("mf.id")), 0);

    // The log shows the start with volume and path, the count of PC copies with local status, the
    // number of files to copy, and the final tally.
    for (const QString& line : {"Avvio backup su volume b1 (" + backupPath + ")", QStringLiteral("volume_id=pc status=local cnt=4"),
                               QStringLiteral("File da copiare su volume: 4"),
                               QStringLiteral("Backup completato: 4 copiati, 0 errori")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
    EXPECT_EQ(backingUp.count(), 2);
    EXPECT_FALSE(state->isBackingUp());
    EXPECT_EQ(state->backupTotal(), 4);
    EXPECT_EQ(state->backupDone(), 4);

    // Nothing left: the next run selects nothing and says so.
    backup();
    // On the second run b1 holds the four copies with status ok, so nothing is selected.
    EXPECT_TRUE(log.contains("File da copiare su volume: 0"));
    EXPECT_TRUE(log.contains("Backup completato: 0 copiati, 0 errori"));
    EXPECT_EQ(state->backupTotal(), 0);
    EXPECT_TRUE(log.contains("volume_id=b1 status=ok cnt=4"));
}

TEST_F(BackupRunTest, PhoneCopiesEmptyPathsAndFilesAlreadyOnTheVolumeAreNeverSelected)
{
    // Neither file may be selected: one has only phone copies, the other only a PC copy with an
    // empty path.
    await(state->db().transaction([](SqlConnection& c) {
        queries::upsertMappedFile(c, {"phone", "p.jpg", 5, 1, std::nullopt, std::nullopt, queries::kPhoto, "phone"});
        queries::upsertPhoneCopy(c, "phone", "android", "/storage/emulated/0/DCIM/p.jpg", "DCIM", 1);
        queries::upsertPhoneCopy(c, "phone", "android", "/sdcard/DCIM/p.jpg", "DCIM", 1);
        queries::upsertMappedFile(c, {"nopath", "n.jpg", 5, 1, std::nullopt, std::nullopt, queries::kPhoto, "pc"});
        queries::insertVolumeCopyByHash(c, "nopath", {"pc", "", "", queries::kStatusLocal, 1});
    }));
    // Any copy row on the volume, whatever its status, means the file is there.
    const QString there = catalogueFile(platform.homePath() + "/Pictures/there.jpg", "already backed up");
    await(state->db().transaction([there](SqlConnection& c) {
        queries::insertVolumeCopyByHash(c, there, {"b1", "/elsewhere/there.jpg", "elsewhere", queries::kStatusLocal, 1});
    }));
    // A copy on another backup volume is a source like any other.
    const Drive other = drive("OTHER", "B2", "OTHER");
    addBackupVolume("b2", other, other.rootPath + "/Backup");
    catalogueFile(other.rootPath + "/Backup/Pictures/o.jpg", "on another backup", "b2", queries::kPhoto, queries::kStatusOk);

    // Only o.jpg remains: its source is on b2 and its content has no row on b1, while there.jpg
    // already has one, even with local status and another path.
    backup();

    EXPECT_TRUE(log.contains("File da copiare su volume: 1"));
    EXPECT_EQ(filesIn(backupPath), QStringList{"Pictures/o.jpg"});
}

TEST_F(BackupRunTest, AMissingSourceIsSkippedAndTriedAgainNextTime)
{
    const QString path = platform.homePath() + "/Pictures/a.jpg";
    catalogueFile(path, "photo a");
    // The file stays in the catalogue but is gone from disk, so the run finds no source.
    QFile::remove(path);

    backup();
    EXPECT_TRUE(log.contains("BACKUP: sorgente non trovata, skip — a.jpg (" + path + ")"));
    EXPECT_TRUE(log.contains("Backup completato: 0 copiati, 0 errori"));
    EXPECT_TRUE(copiesOn("b1").isEmpty());

    // A skipped file leaves no copy row, so once it exists again the next run copies it.
    test::writeFile(path, "photo a");
    backup();
    EXPECT_TRUE(log.contains("Backup completato: 1 copiati, 0 errori"));
    EXPECT_EQ(copiesOn("b1").keys(), QStringList{backupPath + "/Pictures/a.jpg"});
}

TEST_F(BackupRunTest, AFileAlreadyThereWithTheSameContentIsRecordedWithoutCopying)
{
    catalogueFile(outside("a.jpg"), "photo a");
    const QString destination = backupPath + "/Pictures/a.jpg";
    test::writeFile(destination, "photo a");
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1'500'000'000);
    setModified(destination, old);
    // Inode and modification time are taken before the run. Equal values afterwards show the file
    // was neither rewritten nor replaced.
    struct stat before;
    ::stat(QFile::encodeName(destination).constData(), &before);

    backup();

    struct stat after;
    ::stat(QFile::encodeName(destination).constData(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(QFileInfo(destination).lastModified(), old);
    EXPECT_EQ(copiesOn("b1").keys(), QStringList{destination});
    // Recording an existing file of the same content counts as a copy in the tally.
    EXPECT_TRUE(log.contains("Backup completato: 1 copiati, 0 errori"));
    EXPECT_EQ(filesIn(backupPath), QStringList{"Pictures/a.jpg"});
}

TEST_F(BackupRunTest, AnotherContentAtTheDestinationIsKeptAndTheFileTakesTheNextFreeName)
{
    // Two different photos named alike outside the profile, and a stale file of a third content.
    const QString first = catalogueFile(outside("2019/b.jpg"), "first b");
    const QString second = catalogueFile(outside("2020/b.jpg"), "second b");
    const QString third = catalogueFile(outside("c.jpg"), "this c");
    // A file of another content already sits where c.jpg would go.
    test::writeFile(backupPath + "/Pictures/c.jpg", "a stale c of another content");

    backup();

    const QMap<QString, QString> copies = copiesOn("b1");
    EXPECT_EQ(copies.size(), 3);
    EXPECT_EQ(contentOf(backupPath + "/Pictures/c.jpg"), "a stale c of another content");
    // The stale file keeps its bytes, and c.jpg takes the first numbered name.
    EXPECT_EQ(copies.value(backupPath + "/Pictures/c (1).jpg"), third);
    // Each recorded copy holds the bytes of its own content.
    for (auto copy = copies.begin(); copy != copies.end(); ++copy)
        EXPECT_EQ(quickHash(copy.key(), QFileInfo(copy.key()).size()), copy.value()) << copy.key().toStdString();
    // Which of the two b.jpg gets the plain name is not fixed, so only the pair of hashes is
    // compared.
    EXPECT_EQ(QSet<QString>({copies.value(backupPath + "/Pictures/b.jpg"), copies.value(backupPath + "/Pictures/b (1).jpg")}),
              QSet<QString>({first, second}));

    // The catalogue forgot them: the files are found where they are, nothing is copied twice.
    await(state->db().execute("DELETE FROM file_copies WHERE volume_id = 'b1'"));
    // With b1's copy rows deleted, the rerun must find each content at its own path, numbered ones
    // included, and write no new file.
    backup();
    EXPECT_EQ(copiesOn("b1"), copies);
    EXPECT_EQ(filesIn(backupPath), (QStringList{"Pictures/b (1).jpg", "Pictures/b.jpg", "Pictures/c (1).jpg",
                                                "Pictures/c.jpg"}));
}

TEST_F(BackupRunTest, TwoCopiesOfOneContentOutsideTheProfileMakeOneBackupCopy)
{
    // Both entries are selected and counted as copied, but they share one destination, so one copy
    // is recorded.
    const QString hash = catalogueFile(outside("a/d.jpg"), "same bytes");
    catalogueFile(outside("b/d.jpg"), "same bytes");

    backup();

    EXPECT_TRUE(log.contains("File da copiare su volume: 2"));
    EXPECT_TRUE(log.contains("Backup completato: 2 copiati, 0 errori"));
    EXPECT_EQ(copiesOn("b1"), (QMap<QString, QString>{{backupPath + "/Pictures/d.jpg", hash}}));
}

TEST_F(BackupRunTest, AStopRequestEndsTheRunAfterTheFileInHand)
{
    // Twenty files, each with distinct content.
    for (int i = 0; i < 20; ++i)
        catalogueFile(outside(QStringLiteral("f%1.jpg").arg(i)), QByteArray::number(i));
    // Each change of the done count sends a stop request through handleEscape.
    QObject::connect(state.get(), &AppState::backupDoneChanged, state.get(), [this] { state->handleEscape(); });

    backup({0, 1});

    EXPECT_TRUE(log.contains("Backup interrotto dall'utente"));
    const int done = state->backupDone();
    // The first file always completes. At most one more, the file in hand when the request
    // arrived, may follow.
    EXPECT_GE(done, 1);
    EXPECT_LE(done, 2) << "the first file, and at most the one in hand when the request came";
    EXPECT_TRUE(log.contains(QStringLiteral("Backup completato: %1 copiati, 0 errori").arg(done)));
    EXPECT_EQ(copiesOn("b1").size(), done);
    // Files on disk and copy rows match in number, so no file was written without being recorded.
    EXPECT_EQ(filesIn(backupPath).size(), done) << "nothing copied goes unrecorded";
    EXPECT_FALSE(state->isBackingUp());
}

TEST_F(BackupRunTest, ProgressIsLoggedEveryHundredFiles)
{
    // With 250 files, progress lines appear at 100 and 200 only; the completion line gives the
    // final 250.
    for (int i = 0; i < 250; ++i)
        catalogueFile(outside(QStringLiteral("many/f%1.jpg").arg(i)), QByteArray::number(i));

    backup({5, 40});

    EXPECT_EQ(log.lines().filter("file copiati").join('|'), "Backup: 100 file copiati|Backup: 200 file copiati");
    EXPECT_TRUE(log.contains("Backup completato: 250 copiati, 0 errori"));
}

TEST_F(BackupRunTest, AFailedCopyIsCountedAndTheRunGoesOn)
{
    catalogueFile(outside("a.jpg"), "photo a");
    catalogueFile(outside("v.mp4"), "video v", "pc", queries::kVideo);
    // A file where the photos' folder should be.
    test::writeFile(backupPath + "/Pictures", "not a folder");

    // A plain file at Pictures blocks creating that folder, so the photo fails while the video
    // still reaches Videos.
    backup();

    EXPECT_TRUE(log.contains("Errore copia: impossibile creare la cartella " + backupPath + "/Pictures"));
    EXPECT_TRUE(log.contains("Backup completato: 1 copiati, 1 errori"));
    EXPECT_EQ(copiesOn("b1").keys(), QStringList{backupPath + "/Videos/v.mp4"});
}

TEST_F(BackupRunTest, NothingIsCopiedWhileTheBackupDriveIsNotPluggedIn)
{
    catalogueFile(outside("a.jpg"), "photo a");
    // With the drive unplugged the run stops before copying anything.
    unplug(backupDrive);

    backup();

    EXPECT_TRUE(log.contains("Backup annullato: disco di backup non collegato (" + backupPath + ")"));
    EXPECT_TRUE(filesIn(backupPath).isEmpty());
    EXPECT_TRUE(copiesOn("b1").isEmpty());

    // Another drive at its mount point is not the backup drive either.
    Drive stranger = backupDrive;
    // Same drive data and mount point but a different serial number: the run must still write
    // nothing.
    stranger.serialNumber = "STRANGER";
    plug(stranger);
    backup();
    EXPECT_TRUE(filesIn(backupPath).isEmpty());
}

TEST_F(BackupRunTest, SecuringBacksUpToEveryBackupVolume)
{
    catalogueFile(outside("a.jpg"), "photo a");
    const Drive other = drive("OTHER", "B2", "OTHER");
    addBackupVolume("b2", other, other.rootPath + "/Copie");
    plug(other);

    // The test then waits for two completion lines, one per backup volume.
    await(state->backupToAllVolumes());
    ASSERT_TRUE(waitFor([&] { return log.lines().filter("Backup completato").size() == 2; }));

    EXPECT_EQ(copiesOn("b1").keys(), QStringList{backupPath + "/Pictures/a.jpg"});
    // b2's backup folder is "Copie", so each run writes to its own volume's backup path.
    EXPECT_EQ(copiesOn("b2").keys(), QStringList{other.rootPath + "/Copie/Pictures/a.jpg"});
}

} // namespace
