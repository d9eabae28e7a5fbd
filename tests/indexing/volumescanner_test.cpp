/*
 * Drives AppState::scanVolumeFiles and VolumeScanner over a real temporary folder, then reads
 * file_copies, mapped_files and the log to check what each scan recorded. Tests in one process
 * share HOME, so the fixture deletes the catalogue and this volume's checkpoint before each test
 * and builds a fresh AppState. Scans are awaited to completion. The resume test is the exception:
 * it runs the scan in a child process, SIGKILLs it once a checkpoint appears, and then finishes
 * the scan in-process.
 */
#include "app/appstate.h"
#include "catalogue/appdatabase.h"
#include "indexing/directorywalker.h"
#include "indexing/scancheckpoint.h"
#include "indexing/volumescanner.h"
#include "logcapture.h"
#include "support/awaittask.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"
#include "toolfixtures.h"

#include <QDateTime>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace gavrello;
using namespace std::chrono_literals;
using test::await;

namespace {

const QString kVolumeId = QStringLiteral("5f0c6a1e-7d3b-4c11-9a2e-0b8d1c2e3f40");
const QString kRemovable = QStringLiteral("removable");
const QString kInternal = QStringLiteral("internal");

// As the internal-drive test shows, Forced passes the idle check and Ignore passes the once-a-day
// limit. The two option sets differ only in whether known paths are read again.
constexpr ScanOptions kNewFiles{ScanUrgency::Forced, DailyLimit::Ignore, ScanMode::NewFilesOnly};
constexpr ScanOptions kFull{ScanUrgency::Forced, DailyLimit::Ignore, ScanMode::Full};

class VolumeScanTest : public testing::Test {
protected:
    test::LogCapture log;
    test::TestPlatform platform;
    test::ScriptedPrompts prompts;
    QTemporaryDir library;
    std::unique_ptr<AppState> state;

    void SetUp() override
    {
        // Tests of one process share HOME: each starts from an empty catalogue.
        QDir(platform.folders.dataFolder()).removeRecursively();
        // A checkpoint left by an earlier test would make the next scan resume from it.
        ScanCheckpoint(platform.folders.temp(), kVolumeId).remove();
        state = std::make_unique<AppState>(platform.platform, prompts, nullptr);
    }

    QString root() const { return library.path(); }

    QString file(const QString& relative, const QByteArray& content)
    {
        const QString path = library.filePath(relative);
        test::writeFile(path, content);
        return path;
    }

    // Registers the one volume that every test uses, with both its root and scanFrom at the
    // temporary library.
    void addVolume(const QString& type = kRemovable, bool isBackup = false, std::optional<qint64> lastScanned = {})
    {
        Volume volume;
        volume.id = kVolumeId;
        volume.label = "Foto";
        volume.type = type;
        volume.rootPath = root();
        volume.scanFrom = root();
        volume.isBackup = isBackup;
        volume.lastScanned = lastScanned;
        await(state->db().insertVolume(volume));
    }

    void scan(ScanOptions options, const QString& type = kRemovable, const QString& from = {})
    {
        // An empty from means the volume root.
        await(state->scanVolumeFiles(kVolumeId, from.isEmpty() ? root() : from, type, options));
    }

    // path → hash of every copy on the volume.
    QMap<QString, QString> copies()
    {
        // Only copies tagged with this volume id are returned; the QMap keeps them sorted by path.
        QMap<QString, QString> result;
        const SqlRows rows = await(state->db().select(
            "SELECT fc.path, mf.hash FROM file_copies fc JOIN mapped_files mf ON mf.id = fc.mapped_file_id "
            "WHERE fc.volume_id = ?",
            {kVolumeId}));
        for (const SqlRow& row : rows)
            result.insert(*row.text(u"path"), *row.text(u"hash"));
        return result;
    }

    QSet<QString> copiedPaths()
    {
        const QStringList paths = copies().keys();
        return QSet<QString>(paths.begin(), paths.end());
    }

    qint64 count(const QString& table)
    {
        // The table name is concatenated into the statement text, and COUNT(*) always returns one
        // row.
        return *await(state->db().select("SELECT COUNT(*) AS n FROM " + table)).front().integer(u"n");
    }

    std::optional<qint64> lastScanned() { return await(state->db().volumes()).front().lastScanned; }

    QString completion() const
    {
        // Takes the text after "] " on the last completion line. It returns an empty string if no
        // scan has completed since the capture began.
        const QStringList lines = log.lines().filter("Scansione volume completata");
        return lines.isEmpty() ? QString() : lines.last().section("] ", 1);
    }

    // Plain files that pass for media; their bytes make each one a distinct content.
    QStringList manyFiles(int n)
    {
        QStringList paths;
        for (int i = 0; i < n; ++i)
            paths << file(QStringLiteral("many/%1/IMG_%2.jpg").arg(i % 7).arg(i), QByteArray::number(i).repeated(50));
        return paths;
    }
};

TEST_F(VolumeScanTest, RecordsSupportedFilesAndLeavesTheRestOut)
{
    addVolume();
    const QString photo = file("a.jpg", "photo");
    const QString movie = file("sub/b.mp4", "movie");
    const QString document = file("c.pdf", "document");
    file("d.txt", "unsupported");
    file("empty.jpg", "");
    for (const char* skipped : {".hidden/e.jpg", "f/.g.jpg", "~tmp/h.jpg", "Downloads/i.jpg", "sub/download/j.jpg",
                                "WhatsApp Images/k.jpg", "IMG-20230514-WA0001.jpg", "WhatsApp Image 2023.jpg"})
        file(skipped, skipped);
    // Neither the file symlink nor the folder symlink should produce a copy.
    QFile::link(photo, library.filePath("link.jpg"));
    QFile::link(library.filePath("sub"), library.filePath("linked"));

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    scan(kNewFiles);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    // The order is by path: a.jpg, c.pdf, sub/b.mp4. The text file, the empty file, the hidden,
    // tilde and download paths, and the three WhatsApp names are all left out.
    EXPECT_EQ(copies().keys(), (QStringList{photo, document, movie}));
    EXPECT_EQ(completion(), "Scansione volume completata: 4 file") << "the empty file is counted";
    EXPECT_TRUE(log.contains("[Scan] Avvio " + kVolumeId + " da " + root()));
    EXPECT_TRUE(log.contains("[Scan] 0 path già in cache"));
    EXPECT_EQ(state->scanFileCount(), 4);
    EXPECT_EQ(state->scanDetail(), "");
    ASSERT_TRUE(lastScanned());
    EXPECT_GE(*lastScanned(), before);

    const SqlRows rows = await(state->db().select(
        "SELECT mf.name, mf.size, mf.media_type, mf.owner_device_id, fc.device_id, fc.folder, fc.status, fc.synced_at "
        "FROM file_copies fc JOIN mapped_files mf ON mf.id = fc.mapped_file_id WHERE fc.path = ?",
        {movie}));
    ASSERT_EQ(rows.size(), 1u);
    const SqlRow& row = rows.front();
    EXPECT_EQ(row.text(u"name"), "b.mp4");
    EXPECT_EQ(row.integer(u"size"), 5);
    EXPECT_EQ(row.text(u"media_type"), "video");
    // The copy belongs to the volume, while the mapped file's owner is this machine's host name.
    EXPECT_EQ(row.text(u"owner_device_id"), QSysInfo::machineHostName());
    EXPECT_EQ(row.text(u"device_id"), kVolumeId);
    EXPECT_EQ(row.text(u"folder"), "sub");
    EXPECT_EQ(row.text(u"status"), "local");
    EXPECT_GE(*row.integer(u"synced_at"), before);
    EXPECT_LE(*row.integer(u"synced_at"), after);

    // With the preference off, chat media are ordinary files.
    state->setSkipWhatsapp(false);
    scan(kNewFiles);
    // The three WhatsApp names join the three earlier copies; the hidden, tilde and download paths
    // still stay out.
    EXPECT_EQ(copies().size(), 6);
}

TEST_F(VolumeScanTest, KnownPathsAreNotReadAgainUntilAFullScan)
{
    addVolume();
    const QString photo = file("a.jpg", "first content");
    file("b.jpg", "other");
    scan(kNewFiles);
    const QString firstHash = copies().value(photo);

    // The file is replaced at the same path: an incremental scan does not even look.
    file("a.jpg", "second content, longer");
    scan(kNewFiles);
    // Both paths are found in the cache, so the new content of a.jpg is never hashed.
    EXPECT_TRUE(log.contains("[Scan] 2 path già in cache"));
    EXPECT_EQ(copies().value(photo), firstHash);

    // A full scan reads it: the new content is recorded, the old copy row goes, the old
    // content stays in the catalogue.
    scan(kFull);
    EXPECT_NE(copies().value(photo), firstHash);
    EXPECT_EQ(copies().size(), 2);
    // There are three contents: both versions of a.jpg plus b.jpg.
    EXPECT_EQ(count("mapped_files"), 3);
}

TEST_F(VolumeScanTest, AFullScanRemovesTheCopiesOfVanishedFilesOnly)
{
    addVolume();
    const QString kept = file("a.jpg", "kept");
    const QString deleted = file("b.jpg", "deleted");
    scan(kNewFiles);
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("outside.jpg");
    test::writeFile(outside, "outside");
    // Adds three fake rows for a.jpg's content: an existing file outside the root, a missing .jpg
    // and a missing .txt.
    for (const QString& path : {outside, QStringLiteral("/nowhere/gone.jpg"), QStringLiteral("/nowhere/notes.txt")})
        await(state->db().execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, "
                                  "synced_at, volume_id) SELECT id, ?, ?, 'x', 'local', 0, ? FROM mapped_files "
                                  "WHERE name = 'a.jpg'",
                                  {kVolumeId, path, kVolumeId}));
    QFile::remove(deleted);

    scan(kNewFiles);
    // The incremental scan leaves all five rows, including the one for deleted b.jpg.
    EXPECT_EQ(copies().size(), 5) << "only a full scan removes anything";

    scan(kFull);
    // Removed: b.jpg and /nowhere/gone.jpg. The existing file outside the root and the missing
    // .txt are kept.
    EXPECT_EQ(copiedPaths(), (QSet<QString>{kept, outside, "/nowhere/notes.txt"}));
    EXPECT_EQ(count("mapped_files"), 2) << "the deleted file's content stays";
    EXPECT_TRUE(log.contains("Riga DB rimossa (file non trovato sul disco): " + deleted));
    EXPECT_TRUE(log.contains("Rimosse 2 copie cancellate dal volume " + kVolumeId));
}

TEST_F(VolumeScanTest, ACheckpointWhosePathIsGoneRecordsNothingOnce)
{
    addVolume();
    file("a.jpg", "a");
    const ScanCheckpoint checkpoint(platform.folders.temp(), kVolumeId);
    // The checkpoint names a path that does not exist. The resumed scan never reaches its starting
    // point, records nothing, and still deletes the checkpoint.
    checkpoint.write(root() + "/gone.jpg", 500);

    scan(kNewFiles);
    EXPECT_TRUE(log.contains("[Scan] Riprendo da checkpoint: " + root() + "/gone.jpg"));
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_EQ(completion(), "Scansione volume completata: 0 file");
    EXPECT_FALSE(QFile::exists(checkpoint.filePath()));

    // With the checkpoint gone, this scan starts from the top and finds a.jpg.
    scan(kNewFiles);
    EXPECT_EQ(copies().size(), 1);

    // A full scan never resumes.
    file("b.jpg", "b");
    checkpoint.write(root() + "/gone.jpg", 500);
    scan(kFull);
    // Both files are recorded even though the stale checkpoint was written again.
    EXPECT_EQ(copies().size(), 2);
}

TEST_F(VolumeScanTest, LargeScansAreWrittenInBatchesAndStopOnRequest)
{
    // isBackup makes the volume's copies 'ok' rather than 'local'.
    addVolume(kRemovable, true);
    manyFiles(1203);
    scan(kNewFiles);
    EXPECT_EQ(copies().size(), 1203);
    EXPECT_EQ(completion(), "Scansione volume completata: 1203 file");
    EXPECT_EQ(*await(state->db().select("SELECT COUNT(*) AS n FROM file_copies WHERE status = 'ok'")).front().integer(u"n"),
              1203)
        << "copies on a backup volume are safe";

    // Escape half-way through a full scan: the batch already written stays, the files hashed
    // since are dropped, and nothing is removed.
    await(state->db().execute("DELETE FROM file_copies"));
    // Cancels once 600 files have been counted. Only the first written batch of 500 survives, as
    // the next check expects.
    QObject::connect(state.get(), &AppState::scanFileCountChanged, state.get(), [this] {
        if (state->scanFileCount() >= 600)
            state->setCancelScan(true);
    });
    scan(kFull);
    EXPECT_EQ(copies().size(), 500);
    EXPECT_TRUE(lastScanned());
    // A cancelled scan still stamps lastScanned and leaves no checkpoint behind.
    EXPECT_FALSE(QFile::exists(ScanCheckpoint(platform.folders.temp(), kVolumeId).filePath()));

    // While the request stands, other scans end at once, yet count as done.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // The cancel flag is still set, so this scan stops at once yet stamps lastScanned.
    scan(kNewFiles);
    EXPECT_EQ(completion(), "Scansione volume completata: 0 file");
    EXPECT_GE(*lastScanned(), before);
    EXPECT_EQ(copies().size(), 500);
}

TEST_F(VolumeScanTest, TheInternalDriveIsScannedOnceADayAndOnlyWhileTheUserIsAway)
{
    const qint64 hour = 3600 * 1000;
    // A scan 23 hours ago is recent enough for the daily limit to skip the internal drive.
    const qint64 scannedAt = QDateTime::currentMSecsSinceEpoch() - 23 * hour;
    addVolume(kInternal, false, scannedAt);
    file("a.jpg", "a");
    // Ten minutes idle passes the idle check, so only the daily limit stops the first scan.
    platform.idle.setIdleTime(10min);

    // Default options respect both the daily limit and the idle check.
    scan({}, kInternal);
    EXPECT_TRUE(log.contains("Disco interno già scansionato oggi, skip"));
    EXPECT_EQ(lastScanned(), scannedAt);
    EXPECT_TRUE(copies().isEmpty());
    // The daily limit does not apply to other drives.
    scan({}, kRemovable);
    EXPECT_EQ(copies().size(), 1);

    await(state->db().execute("DELETE FROM file_copies"));
    await(state->db().execute("UPDATE volumes SET last_scanned = NULL"));
    using Idle = std::optional<std::chrono::milliseconds>;
    // Unknown idle time counts as a user at the keyboard.
    for (const Idle idle : {Idle(4min), Idle()}) {
        platform.idle.setIdleTime(idle);
        scan({}, kInternal);
        // log.contains looks at all lines captured so far, so in the second round it also matches
        // the first round's message. copies staying empty is the real check there.
        EXPECT_TRUE(log.contains("Sistema non idle, rimando scansione disco interno"));
        EXPECT_TRUE(copies().isEmpty());
    }
    // Forced passes the idle check even with an unknown idle time. last_scanned was cleared, so
    // the daily limit passes too.
    scan({ScanUrgency::Forced, DailyLimit::Respect, ScanMode::NewFilesOnly}, kInternal);
    EXPECT_EQ(copies().size(), 1);
}

TEST_F(VolumeScanTest, ADeferredScanRetriesOnlyWhenNothingElseRuns)
{
    addVolume(kInternal);
    file("a.jpg", "a");
    platform.idle.setIdleTime(1min);
    const auto deferredScan = [this] {
        // At one minute idle the scan defers. The 50 ms value lets its retry come within the 200
        // ms waits below.
        VolumeScanner scanner(*state, kVolumeId, root(), kInternal, {}, {50ms});
        await(scanner.run());
    };

    deferredScan();
    platform.idle.setIdleTime(10min);
    // The user is idle by the time of the retry, but a running backup makes the retry give up.
    state->setIsBackingUp(true);
    QTest::qWait(200);
    EXPECT_TRUE(copies().isEmpty()) << "a backup was running when the retry came";

    state->setIsBackingUp(false);
    platform.idle.setIdleTime(1min);
    deferredScan();
    platform.idle.setIdleTime(10min);
    QTest::qWait(200);
    // With nothing else running, the retry scans the file, possibly after the wait above.
    EXPECT_TRUE(QTest::qWaitFor([this] { return copies().size() == 1; }, 5000));
}

TEST_F(VolumeScanTest, TheHomeFolderIsScannedThroughItsFourStandardFolders)
{
    const QString home = platform.folders.home();
    addVolume(kInternal);
    const QStringList inside{platform.folders.pictures() + "/p.jpg", platform.folders.videos() + "/v.mp4",
                             platform.folders.music() + "/m.mp3"};
    const QString other = home + "/Other/o.jpg";
    for (const QString& path : inside + QStringList{other})
        test::writeFile(path, path.toUtf8());

    // A scan of the home folder walks only its standard folders, so Other/o.jpg is left out.
    scan(kNewFiles, kInternal, home + "/");
    EXPECT_EQ(copiedPaths(), QSet<QString>(inside.begin(), inside.end()));
    for (const QString& path : inside + QStringList{other})
        QFile::remove(path);

    // Missing does not exist, so walkRoots drops it from every result.
    const QStringList standard{home + "/Pictures", home + "/Videos", home + "/Missing"};
    QDir().mkpath(home + "/Videos");
    const struct {
        QString scanRoot;
        QString home;
        QStringList expected;
    } cases[] = {
        {home.toUpper() + "//", home, {home + "/Pictures", home + "/Videos"}},
        {home, home, {home + "/Pictures", home + "/Videos"}},
        {home + "/Pictures", home, {home + "/Pictures"}},
        {home, "", {home}},
    };
    // The cases show that the home match ignores letter case and extra slashes. A root below home
    // is walked as given, and an empty home leaves the root unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scanRoot.toStdString());
        EXPECT_EQ(VolumeScanner::walkRoots(c.scanRoot, c.home, standard), c.expected);
    }
}

TEST_F(VolumeScanTest, AMissingRootLeavesTheVolumeUntouched)
{
    addVolume();
    // A missing root ends the scan before it stamps lastScanned or logs completion.
    scan(kNewFiles, kRemovable, root() + "/missing");
    EXPECT_FALSE(lastScanned());
    EXPECT_EQ(completion(), "");
}

TEST_F(VolumeScanTest, AScanKilledMidwayResumesAfterTheLastWrittenBatch)
{
    addVolume();
    const int total = 4000;
    manyFiles(total);
    const ScanCheckpoint checkpoint(platform.folders.temp(), kVolumeId);

    QProcess child;
    // The child program shares this process's HOME, and so the catalogue and the checkpoint
    // folder.
    child.start(QStringLiteral(GAVRELLO_SCAN_CHILD), {kVolumeId, root()});
    ASSERT_TRUE(child.waitForStarted());
    // Waits for the first checkpoint, which the child writes once it has passed some files, or for
    // the child to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(checkpoint.filePath()) || child.state() == QProcess::NotRunning; }, 30'000));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    const std::optional<QString> lastPath = checkpoint.lastPath();
    ASSERT_TRUE(lastPath) << "the child finished before it could be stopped";

    // The order of the listing is the filesystem's; the resumed scan starts after lastPath.
    DirectoryWalker walker({root()}, true);
    const QStringList listed = walker.next(total + 1);
    const qsizetype resumeIndex = listed.indexOf(*lastPath);
    ASSERT_GE(resumeIndex, 0);
    EXPECT_GE(count("file_copies"), resumeIndex + 1) << "everything up to lastPath was written";
    EXPECT_LT(count("file_copies"), total);

    scan(kNewFiles);
    EXPECT_TRUE(log.contains("[Scan] Riprendo da checkpoint: " + *lastPath));
    // If lastPath sits at index 499, the resumed scan counts 4000 − 499 − 1 = 3500 files.
    EXPECT_EQ(completion(), QStringLiteral("Scansione volume completata: %1 file").arg(total - resumeIndex - 1))
        << "files up to lastPath are skipped without being counted or read";
    EXPECT_EQ(copies().size(), total);
    EXPECT_FALSE(QFile::exists(checkpoint.filePath()));
}

} // namespace
