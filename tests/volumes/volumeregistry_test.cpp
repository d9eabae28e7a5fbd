/*
 * Drives the volume registry and watcher end to end through the fixture's folder drives. A test
 * plugs or unplugs a drive and runs a watcher poll, then checks which questions were asked, which
 * rows the database holds and which lines were logged. The scripted prompts answer each question,
 * so a test queues its answers and picked folders before plugging. Work started by an answer runs
 * in the background and is awaited with waitFor or settle before anything is checked.
 */
#include "volumes/drivedialogs.h"
#include "volumesfixture.h"

#include <QDateTime>

using namespace gavrello;
using namespace std::chrono_literals;
using test::await;
using test::ScriptedPrompts;

namespace {

// One hour in milliseconds, used to set a backup volume's last scan relative to now; for example,
// now - 3 * kHourMs is three hours ago.
constexpr qint64 kHourMs = 3'600'000;

class VolumeRegistryTest : public test::VolumesTest {
protected:
    // Registers a volume that shares the drive's serial number but records a stale mount point, so
    // a test can see the registry move it to the drive's current root. The scan root is the drive
    // root, and the volume is neither a backup nor ignored.
    Volume known(const QString& id, const Drive& drive, const QString& label, const QString& type)
    {
        Volume volume;
        volume.id = id;
        volume.label = label;
        volume.type = type;
        volume.rootPath = QStringLiteral("/media/old");
        volume.serialNumber = drive.serialNumber;
        volume.scanFrom = drive.rootPath;
        addVolume(volume);
        return volume;
    }

    // Registers a backup volume whose backup folder is Backup under the drive root, and creates
    // that folder on disk first. Passing false for withScanRoot leaves scanFrom unset, which lets
    // a test check that backing up starts no scan; std::nullopt for lastScanned means never
    // scanned.
    Volume backupVolume(const QString& id, const Drive& drive, std::optional<qint64> lastScanned, bool withScanRoot = true)
    {
        Volume volume;
        volume.id = id;
        volume.label = QStringLiteral("Backup");
        volume.type = QStringLiteral("removable");
        volume.rootPath = drive.rootPath;
        volume.serialNumber = drive.serialNumber;
        if (withScanRoot)
            volume.scanFrom = drive.rootPath;
        volume.isBackup = true;
        volume.backupPath = drive.rootPath + "/Backup";
        volume.lastScanned = lastScanned;
        QDir().mkpath(*volume.backupPath);
        addVolume(volume);
        return volume;
    }

    // Counts captured log lines that begin with the prefix, to check how often an event happened
    // rather than only whether it did.
    int linesStartingWith(const QString& prefix) const
    {
        const QStringList lines = log.lines();
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); }));
    }

    // QStringList::filter keeps lines that contain the text anywhere, so this counts every
    // completed scan logged so far.
    int scansCompleted() const { return int(log.lines().filter("Scansione volume completata").size()); }
};

TEST_F(VolumeRegistryTest, ANewDriveIsAskedAboutOnceAtATimeAndAnIgnoredOneNeverAgain)
{
    // The first pass finds no drives, so every later plug is a new-drive detection and not a
    // start-up drive.
    initialPass();
    EXPECT_TRUE(log.contains("Drive iniziali: []"));

    // With no scripted answer queued, the question stays open, so the drive can be replugged while
    // the question is still pending.
    prompts.holdWhenEmpty = true;
    const Drive stick = drive("FOTO", "ABCD-1234", "FOTO");
    plug(stick);
    poll();
    EXPECT_TRUE(log.contains("Nuovi drive rilevati: [" + stick.rootPath + "]"));
    ASSERT_TRUE(waitFor([&] { return prompts.asked.size() == 1; }));
    const Question& question = prompts.asked.front();
    const QString name = "FOTO (" + stick.rootPath + ")";
    EXPECT_EQ(question.title, "Disco " + name + " rilevato");
    // 64,000,000,000 bytes is about 59.6 GiB, which is shown rounded to 60 GB.
    EXPECT_EQ(question.text, name + " — 60 GB\n\nCome vuoi utilizzare questo disco?");
    EXPECT_EQ(labelsOf(question), (QStringList{"Ignora", "Copia di sicurezza", "Archivio principale"}));
    EXPECT_FALSE(question.dismissible);
    // Checks the intermediate log lines of type detection for a removable drive.
    for (const QString& line : {"driveInfo: " + stick.rootPath + "|removable", "parts: [" + stick.rootPath + ", removable]",
                                QStringLiteral("type risultante: removable")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString();

    // Pulled out and plugged in again while the question is open: detected, not asked again.
    unplug(stick);
    poll();
    plug(stick);
    poll();
    // Gives background work time to raise a second question before the count is checked; the drive
    // is detected twice but asked about only once.
    QTest::qWait(50);
    EXPECT_EQ(linesStartingWith("Nuovi drive rilevati"), 2);
    EXPECT_EQ(prompts.asked.size(), 1u);

    // Queuing an answer releases the held question, and the drive is then registered as ignored.
    prompts.answers.push_back(QStringLiteral("ignore"));
    ASSERT_TRUE(waitFor([&] { return volumes().size() == 1; }));
    Volume registered = volumes().front();
    EXPECT_TRUE(registered.ignored);
    EXPECT_EQ(registered.label, name);
    EXPECT_EQ(registered.rootPath, stick.rootPath);
    EXPECT_EQ(registered.scanFrom, stick.rootPath);
    EXPECT_EQ(registered.serialNumber, "ABCD-1234");
    EXPECT_EQ(registered.type, "removable");
    // The sizes come from the fixture drive: 64 GB in total, with half of it free.
    EXPECT_EQ(registered.totalSize, 64'000'000'000);
    EXPECT_EQ(registered.freeSize, 32'000'000'000);
    EXPECT_FALSE(registered.isBackup);
    // New volume ids are random (version 4) UUIDs.
    EXPECT_EQ(QUuid::fromString(registered.id).version(), QUuid::Random);
    EXPECT_TRUE(log.contains("Volume registrato: " + name + " (removable) su " + stick.rootPath + " isBackup=false"));

    // Ignored: never asked about, never refreshed.
    settle();
    unplug(stick);
    poll();
    plug(stick);
    poll();
    settle();
    EXPECT_EQ(prompts.asked.size(), 1u);
    // An unchanged lastSeen shows that the ignored volume was not refreshed on reconnection.
    EXPECT_EQ(volumes().front().lastSeen, registered.lastSeen);
    EXPECT_FALSE(log.containsStart("Volume già noto"));
    EXPECT_FALSE(log.containsStart("[Scan] Avvio"));
}

TEST_F(VolumeRegistryTest, DriveNamesAndSizes)
{
    struct Case {
        QString volumeName;
        QString root;
        QString expected;
    };
    // With an empty volume name, only the root is shown; otherwise the root follows the name in
    // brackets.
    for (const Case& c : {Case{"FOTO", "E:", "FOTO (E:)"}, Case{"", "E:", "E:"},
                          Case{"FOTO", "/media/anna/FOTO", "FOTO (/media/anna/FOTO)"}})
        EXPECT_EQ(DriveDialogs::displayName(c.volumeName, c.root), c.expected);
    // Sizes are whole GiB rounded to the nearest: 64,000,000,000 / 1,073,741,824 ≈ 59.6, giving
    // 60.
    EXPECT_EQ(DriveDialogs::gigabytes(64'000'000'000), 60);
    EXPECT_EQ(DriveDialogs::gigabytes(0), 0);
    // 1,610,612,736 is exactly 1.5 × 1,073,741,824, so a half rounds up.
    EXPECT_EQ(DriveDialogs::gigabytes(1'610'612'736), 2) << "1.5 GiB rounds up";
}

TEST_F(VolumeRegistryTest, ADriveWithoutSerialNumberIsLeftAlone)
{
    initialPass();
    // An empty serial number means the drive could never be matched to a volume later.
    plug(drive("NOSERIAL", ""));
    poll();
    settle();
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(volumes().empty());
    // The drive is dropped before its type is worked out, so no drive-info line is logged.
    EXPECT_FALSE(log.containsStart("driveInfo"));
}

TEST_F(VolumeRegistryTest, AKnownRemovableDriveFollowsItsMountPointAndIsAskedAboutOnReconnection)
{
    initialPass();
    const Drive stick = drive("NEW", "S1", "CHIAVE");
    // The stored label differs from the drive's volume name, and the question title uses the
    // stored label.
    known("v1", stick, "Chiavetta", "removable");
    // Lets the countdown expire; for a drive that is not a backup drive, this closes the question
    // with no action.
    prompts.answers.push_back(ScriptedPrompts::kLetTimeRunOut);
    // Taken before plugging, so the lastSeen written by the refresh must be at or after this time.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    plug(stick);
    poll();
    ASSERT_TRUE(waitFor([&] { return prompts.asked.size() == 1; }));
    settle();

    const Question& question = prompts.asked.front();
    EXPECT_EQ(question.title, "Chiavetta connesso");
    EXPECT_EQ(question.text,
              "Disco rimovibile riconnesso.\n\nIl dialog si chiuderà automaticamente in 5 secondi (solo backup).");
    EXPECT_EQ(labelsOf(question), (QStringList{"Ignora", "Opzioni..."}));
    EXPECT_FALSE(question.dismissible);
    ASSERT_TRUE(question.countdown);
    EXPECT_EQ(question.countdown->seconds, 5);

    // The refresh happens on detection, whatever the answer: the stored root follows the new mount
    // point, and the sizes are taken from the drive.
    const Volume refreshed = *volume("v1");
    EXPECT_EQ(refreshed.rootPath, stick.rootPath);
    EXPECT_GE(refreshed.lastSeen.value_or(0), before);
    EXPECT_EQ(refreshed.totalSize, stick.totalSize);
    EXPECT_EQ(refreshed.freeSize, stick.freeSize);
    EXPECT_TRUE(log.contains("Volume già noto: Chiavetta su " + stick.rootPath));
    // Left alone, the question of a drive that is no backup drive just goes.
    EXPECT_FALSE(log.containsStart("[Scan] Avvio"));
    EXPECT_FALSE(log.containsStart("Avvio backup"));
}

TEST_F(VolumeRegistryTest, AKnownInternalOrNetworkDriveIsOnlyRefreshed)
{
    initialPass();
    // Each type gets its own mount folder named after the type, which is the rootPath checked
    // afterwards; both drives are plugged before a single poll.
    for (const QString type : {"internal", "network"}) {
        const Drive disk = drive(type, "serial-" + type, {}, type);
        known(type, disk, type, type);
        plug(disk);
    }
    poll();
    settle();
    // Known internal and network drives raise no question.
    EXPECT_TRUE(prompts.asked.empty());
    for (const QString type : {"internal", "network"}) {
        EXPECT_EQ(volume(type)->rootPath, mounts.filePath(type));
        EXPECT_TRUE(volume(type)->lastSeen);
    }
}

TEST_F(VolumeRegistryTest, ABackupDriveScannedLatelyIsLeftAloneAtStartUpButCountsDownWhenPluggedIn)
{
    const Drive backup = drive("BACKUP", "B1");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Last scanned three hours ago, which is inside the 24-hour window.
    backupVolume("b1", backup, now - 3 * kHourMs);
    // Plugged before the first pass, so the drive counts as present at start-up.
    plug(backup);
    initialPass();
    settle();
    EXPECT_TRUE(log.contains("[Backup] Scansionato nelle ultime 24h, skip avvio automatico"));
    // Within 24 hours of the last scan, start-up starts no countdown.
    EXPECT_FALSE(state->backupCountdownActive());

    unplug(backup);
    poll();
    plug(backup);
    poll();
    // A reconnection counts down whenever the drive was last scanned, starting from 10 seconds.
    ASSERT_TRUE(waitFor([&] { return state->backupCountdownActive(); }));
    EXPECT_EQ(state->backupCountdown(), 10);
    // Skipping ends the countdown, so the next step starts from an idle state.
    state->skipBackupCountdown();

    // At start-up, a backup drive last scanned a day ago or more counts down too.
    await(state->db().execute("UPDATE volumes SET last_scanned = ?", {now - 24 * kHourMs}));
    // Called directly with the start-up connection kind instead of restarting the watcher.
    await(state->volumes().checkAndRegisterVolume(backup, Connection::AtStartup));
    EXPECT_TRUE(waitFor([&] { return state->backupCountdownActive(); }));
    state->skipBackupCountdown();
    // The backup drive went straight to its countdown each time, with no question asked.
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(VolumeRegistryTest, TheReconnectQuestionOfABackupDriveLeftAloneBacksUpWithoutScanning)
{
    // The PC volume and one catalogued photo give the backup something to copy.
    pcVolume();
    const QString photo = platform.homePath() + "/Pictures/a.jpg";
    catalogueFile(photo, "photo bytes");
    const Drive backup = drive("BACKUP", "B1");
    // Never scanned, and with no scan root.
    backupVolume("b1", backup, std::nullopt, false);
    initialPass();
    // Letting the countdown of a backup drive's question run out chooses a backup without a scan.
    prompts.answers.push_back(ScriptedPrompts::kLetTimeRunOut);
    plug(backup);
    poll();
    // Waits for the log line that reports the end of the backup.
    ASSERT_TRUE(waitFor([&] { return log.containsStart("Backup completato"); }));

    const Question& question = prompts.asked.front();
    EXPECT_EQ(question.title, "Backup connesso");
    EXPECT_TRUE(question.text.startsWith("Questo disco è configurato come backup.\n\n"));
    EXPECT_EQ(labelsOf(question), (QStringList{"Solo backup", "Scandisci e copia", "Ignora", "Opzioni..."}));
    EXPECT_TRUE(log.contains("Backup completato: 1 copiati, 0 errori"));
    // The copy keeps its path relative to the home folder, placed under the drive's backup folder.
    EXPECT_TRUE(QFileInfo::exists(backup.rootPath + "/Backup/Pictures/a.jpg"));
    EXPECT_FALSE(log.containsStart("[Scan] Avvio"));
    // No backup is still running once the completion line has been logged.
    EXPECT_FALSE(state->isBackingUp());
}

TEST_F(VolumeRegistryTest, ScanAndBackUpScansTheDriveThenBacksUp)
{
    pcVolume();
    catalogueFile(platform.homePath() + "/Pictures/a.jpg", "photo bytes");
    const Drive backup = drive("BACKUP", "B1");
    const Volume volume = backupVolume("b1", backup, std::nullopt, false);
    // A file already under the backup folder that the catalogue does not know yet.
    test::writeFile(backup.rootPath + "/Backup/old.jpg", "already on the drive");
    plug(backup);
    // Calls the dialog's scan-and-backup action directly instead of going through a question.
    await(state->volumes().dialogs().scanAndBackupVolume(volume, backup.rootPath));
    EXPECT_TRUE(log.containsStart("[Scan] Avvio b1 da " + backup.rootPath));
    EXPECT_TRUE(log.contains("Backup completato: 1 copiati, 0 errori"));
    // Two copies on b1: old.jpg, found by the scan, and a.jpg, written by the backup.
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_copies WHERE volume_id = 'b1'"), 2);
    EXPECT_FALSE(state->isScanning());
    EXPECT_FALSE(state->isBackingUp());
}

TEST_F(VolumeRegistryTest, ANewBackupDriveTakesTheFolderPickedAndCountsDown)
{
    initialPass();
    const Drive stick = drive("FOTO", "ABCD-1234", "FOTO");
    const QString folder = stick.rootPath + "/Backup";
    QDir().mkpath(folder);
    // The new-drive question is answered with the backup role, and the picker returns this folder.
    prompts.answers = {QStringLiteral("backup")};
    prompts.folders = {folder};
    plug(stick);
    poll();
    ASSERT_TRUE(waitFor([&] { return volumes().size() == 1; }));
    // The folder picker opens at the drive's root.
    EXPECT_EQ(prompts.pickersFrom, (std::vector<QString>{stick.rootPath}));
    const Volume registered = volumes().front();
    const QString name = "FOTO (" + stick.rootPath + ")";
    // A backup volume's label is the display name followed by a backup suffix.
    EXPECT_EQ(registered.label, name + " (backup)");
    EXPECT_TRUE(registered.isBackup);
    EXPECT_EQ(registered.backupPath, folder);
    // The picked folder becomes both the backup folder and the scan root.
    EXPECT_EQ(registered.scanFrom, folder);
    EXPECT_FALSE(registered.ignored);
    EXPECT_TRUE(log.contains("Volume registrato: " + name + " (backup) (removable) su " + stick.rootPath + " isBackup=true"));
    EXPECT_TRUE(waitFor([&] { return state->backupCountdownActive(); }));
    state->skipBackupCountdown();

    // A cancelled picker registers nothing; the drive is asked about again next time.
    const Drive other = drive("ALTRO", "EEEE-0000");
    prompts.answers = {QStringLiteral("backup")};
    // std::nullopt from the picker stands for a cancelled picker.
    prompts.folders = {std::nullopt};
    plug(other);
    poll();
    settle();
    EXPECT_EQ(volumes().size(), 1u);
    unplug(other);
    poll();
    plug(other);
    poll();
    settle();
    // Three questions in all: one for the first drive, and one for the second drive on each of its
    // two plugs, since the cancelled answer registered nothing.
    EXPECT_EQ(prompts.asked.size(), 3u);
    EXPECT_EQ(prompts.asked.back().title, "Disco " + other.rootPath + " rilevato") << "no name: the mount point alone";
}

TEST_F(VolumeRegistryTest, ANewMainArchiveIsScannedOnceAtOnce)
{
    initialPass();
    const Drive stick = drive("FOTO", "ABCD-1234", "FOTO");
    // One photo inside the folder that will be picked as the archive root.
    test::writeFile(stick.rootPath + "/Foto/a.jpg", "archive photo");
    prompts.answers = {QStringLiteral("archive")};
    // The picked folder ends in a slash, yet the label still ends with the bare folder name.
    prompts.folders = {stick.rootPath + "/Foto/"};
    plug(stick);
    poll();
    // Waits for the one scan started by the archive answer to finish, not merely to be logged.
    ASSERT_TRUE(waitFor([&] { return scansCompleted() == 1 && !state->isScanning(); }));
    settle();
    const Volume registered = volumes().front();
    EXPECT_EQ(registered.label, "FOTO (" + stick.rootPath + ") Foto");
    EXPECT_FALSE(registered.isBackup);
    // The scan catalogued the single file under the new volume's id.
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_copies WHERE volume_id = '" + registered.id + "'"), 1);
    EXPECT_EQ(linesStartingWith("[Scan] Avvio"), 1) << "registration leaves the scan to the answer";
    EXPECT_FALSE(state->isScanning());
}

TEST_F(VolumeRegistryTest, OptionsOnAKnownDriveGiveTheSameVolumeANewRole)
{
    initialPass();
    const Drive stick = drive("NEW", "S1", "CHIAVE");
    known("v1", stick, "Chiavetta", "removable");
    // A local copy catalogued on the known drive, whose status is checked after the role change.
    catalogueFile(stick.rootPath + "/a.jpg", "on the stick", "v1");
    const QString folder = stick.rootPath + "/Backup";
    QDir().mkpath(folder);
    // Options on the reconnect question leads to the new-drive question, which is answered with
    // backup.
    prompts.answers = {QStringLiteral("options"), QStringLiteral("backup")};
    prompts.folders = {folder};
    plug(stick);
    poll();
    ASSERT_TRUE(waitFor([&] { return state->backupCountdownActive(); }));
    state->skipBackupCountdown();

    ASSERT_EQ(prompts.asked.size(), 2u);
    // The second question names the drive by its stored label together with its mount point.
    EXPECT_EQ(prompts.asked[1].title, "Disco Chiavetta (" + stick.rootPath + ") rilevato");
    ASSERT_EQ(volumes().size(), 1u);
    const Volume changed = volumes().front();
    // The existing row is reused: the id and label stay, and only the role changes.
    EXPECT_EQ(changed.id, "v1");
    EXPECT_EQ(changed.label, "Chiavetta");
    EXPECT_TRUE(changed.isBackup);
    EXPECT_EQ(changed.backupPath, folder);
    EXPECT_EQ(changed.scanFrom, folder);
    EXPECT_TRUE(log.contains("Volume già noto (dedup): Chiavetta"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_copies WHERE volume_id = 'v1' AND status = 'ok'"), 1)
        << "the drive's copies are now backup copies";
}

TEST_F(VolumeRegistryTest, OptionsThenMainArchiveScansUnderTheDrivesOwnVolume)
{
    // A backup drive without a scan root comes back; the user makes it a main archive.
    const Drive stick = drive("BACKUP", "B1");
    backupVolume("b1", stick, std::nullopt, false);
    // old.jpg is catalogued on b1 with ok status, as a backup copy.
    catalogueFile(stick.rootPath + "/Backup/old.jpg", "backed up before", "b1", queries::kPhoto, queries::kStatusOk);
    test::writeFile(stick.rootPath + "/Foto/new.jpg", "a photo of the archive");
    initialPass();
    // Options, then the archive role, with the Foto folder picked.
    prompts.answers = {QStringLiteral("options"), QStringLiteral("archive")};
    prompts.folders = {stick.rootPath + "/Foto"};
    plug(stick);
    poll();
    ASSERT_TRUE(waitFor([&] { return scansCompleted() == 1 && !state->isScanning(); }))
        << log.lines().join("\n").toStdString();
    settle();

    // One row for the drive, with its new role; the scan recorded under it, so no copy points
    // at a volume that does not exist.
    ASSERT_EQ(volumes().size(), 1u);
    const Volume changed = volumes().front();
    EXPECT_EQ(changed.id, "b1");
    // Becoming a main archive clears both the backup flag and the backup folder.
    EXPECT_FALSE(changed.isBackup);
    EXPECT_EQ(changed.backupPath, std::nullopt);
    EXPECT_EQ(changed.scanFrom, stick.rootPath + "/Foto");
    EXPECT_TRUE(log.containsStart("[Scan] Avvio b1 da " + stick.rootPath + "/Foto"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_copies fc WHERE NOT EXISTS "
                    "(SELECT 1 FROM volumes v WHERE v.id = fc.volume_id)"),
              0);
    // Two copies: old.jpg kept from before, and new.jpg found by the scan of Foto.
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_copies WHERE volume_id = 'b1'"), 2);
    // What was on it no longer counts as a backup.
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_copies WHERE volume_id = 'b1' AND status = 'ok'"), 0);
    // With its only ok copy gone, no mapped file passes the isSafe condition.
    EXPECT_EQ(count("SELECT COUNT(*) FROM mapped_files mf WHERE " + queries::isSafe("mf.id")), 0);
}

TEST_F(VolumeRegistryTest, TheSystemDriveOffersTheStandardFoldersThatExist)
{
    const Drive system = drive("SYSTEM", "SYS", {}, "internal");
    // Makes this drive the system drive, so its question offers the user's standard folders.
    platform.drives.setSystemDriveRoot(system.rootPath);
    // Pictures gets a file and Music is created, while Videos is never created.
    const QString pictures = platform.folders.pictures();
    test::writeFile(pictures + "/a.jpg", "a picture");
    QDir().mkpath(platform.folders.music());
    plug(system);
    // Queued before the first pass, because the system drive is already plugged at start-up.
    prompts.answers = {QStringLiteral("skip")};
    initialPass();
    ASSERT_TRUE(waitFor([&] { return prompts.asked.size() == 1; }));
    settle();
    const Question& question = prompts.asked.front();
    EXPECT_EQ(question.title, "Disco " + system.rootPath + " rilevato");
    EXPECT_EQ(question.text, QString("Vuoi scansionare le cartelle standard dell'utente?\n\n• %1\n• %2\n• %3\n• %4\n\n"
                                     "Se i tuoi file sono su un altro disco, scegli \"Salta\" e configura quel disco "
                                     "come archivio principale.")
                                 .arg(pictures, platform.folders.videos(), platform.folders.music(),
                                      platform.folders.documents()));
    EXPECT_EQ(labelsOf(question), (QStringList{"Salta", "Scansiona"}));
    // Skip registers nothing, so the drive is asked about again at its next plug.
    EXPECT_TRUE(volumes().empty()) << "skipped";

    prompts.answers = {QStringLiteral("scan")};
    unplug(system);
    poll();
    plug(system);
    poll();
    // Documents holds the catalogue, so it exists too; Videos does not.
    ASSERT_TRUE(waitFor([&] { return scansCompleted() == 3 && !state->isScanning(); }))
        << log.lines().join("\n").toStdString();
    settle();
    std::vector<Volume> registered = volumes();
    ASSERT_EQ(registered.size(), 3u);
    // Sorting labels in descending order gives Pictures, Music, Documents.
    std::sort(registered.begin(), registered.end(), [](const Volume& a, const Volume& b) { return a.label > b.label; });
    EXPECT_EQ(registered[0].label, system.rootPath + " Pictures");
    // Each folder volume takes the drive serial, a dash and the folder name; these serials are how
    // the drive is recognised later.
    EXPECT_EQ(registered[0].serialNumber, "SYS-Pictures");
    EXPECT_EQ(registered[0].scanFrom, pictures);
    EXPECT_EQ(registered[0].rootPath, system.rootPath);
    EXPECT_EQ(registered[0].type, "internal");
    EXPECT_EQ(registered[1].label, system.rootPath + " Music");
    EXPECT_EQ(registered[1].serialNumber, "SYS-Music");
    EXPECT_EQ(registered[2].label, system.rootPath + " Documents");
    // The scan of Pictures catalogued its one file.
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_copies WHERE volume_id = '" + registered[0].id + "'"), 1);

    // Known now through its folders' serial numbers.
    unplug(system);
    poll();
    plug(system);
    poll();
    settle();
    // The replug raised no further question.
    EXPECT_EQ(prompts.asked.size(), 2u);
    EXPECT_TRUE(log.containsStart("Volume già noto: " + system.rootPath));
}

TEST_F(VolumeRegistryTest, TheWatcherLooksAfterTwoSecondsAndThenPolls)
{
    const Drive first = drive("PRIMO", "P1", "PRIMO");
    plug(first);
    // Shortens the watcher's first delay and its polling interval, so the test does not wait the
    // real times.
    state->volumeWatcher().setTimings({20ms, 50ms});
    state->volumeWatcher().start();
    ASSERT_TRUE(waitFor([&] { return log.contains("Drive iniziali: [" + first.rootPath + "]"); }));
    ASSERT_TRUE(waitFor([&] { return prompts.asked.size() == 1; }));
    // knownDrives lists the mount roots in the order they were found.
    EXPECT_EQ(state->knownDrives(), QStringList{first.rootPath});

    const Drive second = drive("SECONDO", "P2", "SECONDO");
    plug(second);
    ASSERT_TRUE(waitFor([&] { return log.contains("Nuovi drive rilevati: [" + second.rootPath + "]"); }));
    EXPECT_TRUE(waitFor([&] { return prompts.asked.size() == 2; }));
    EXPECT_EQ(state->knownDrives(), (QStringList{first.rootPath, second.rootPath}));
}

} // namespace
