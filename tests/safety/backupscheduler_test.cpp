/*
 * Drives the backup scheduler through AppState with a short tick, so the ten-step countdown passes
 * quickly. When the countdown runs out, the drive is scanned and then backed up. Skipping cancels
 * both, a second drive restarts the countdown for itself only, and no backup joins one already
 * running.
 */
#include "backupfixture.h"
#include "safety/backupscheduler.h"

using namespace gavrello;
using namespace std::chrono_literals;
using test::await;

namespace {

class BackupSchedulerTest : public test::BackupTest {
protected:
    void SetUp() override
    {
        BackupTest::SetUp();
        // At 10 ms a tick, the ten steps take about 100 ms.
        state->backupScheduler().setTickInterval(10ms);
    }
};

TEST_F(BackupSchedulerTest, TheCountdownRunsOutThenTheDriveIsScannedAndBackedUp)
{
    catalogueFile(platform.homePath() + "/Pictures/a.jpg", "photo a");
    test::writeFile(backupPath + "/Documents/old.pdf", "already on the drive");
    // A warning set beforehand must be cleared as soon as the countdown starts.
    state->setWarningText("a stale drive");
    QList<int> shown;
    QObject::connect(state.get(), &AppState::backupCountdownChanged, state.get(),
                     [&] { shown << state->backupCountdown(); });

    state->scheduleBackupScan("b1", backupPath, "removable");
    EXPECT_TRUE(state->backupCountdownActive());
    EXPECT_EQ(state->backupCountdown(), 10);
    EXPECT_EQ(state->warningText(), "");
    ASSERT_TRUE(waitFor([&] { return log.containsStart("Backup completato"); }));

    // The signal reports each value from 10 down to 1, and none for 0.
    EXPECT_EQ(shown, (QList<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_FALSE(state->backupCountdownActive());
    EXPECT_TRUE(log.containsStart("[Scan] Avvio b1 da " + backupPath));
    // The scan records old.pdf, already on the drive, as a copy, so it is not a source; only a.jpg
    // gets copied.
    EXPECT_EQ(copiesOn("b1").keys(), (QStringList{backupPath + "/Documents/old.pdf", backupPath + "/Pictures/a.jpg"}));
    EXPECT_TRUE(log.contains("Backup completato: 1 copiati, 0 errori")) << "the drive's own file is no source to copy";
    settle();
    EXPECT_FALSE(state->isScanning());
    EXPECT_FALSE(state->isBackingUp());
}

TEST_F(BackupSchedulerTest, TappingTheBannerSkipsThisConnection)
{
    catalogueFile(platform.homePath() + "/Pictures/a.jpg", "photo a");
    state->scheduleBackupScan("b1", backupPath, "removable");
    state->skipBackupCountdown();
    // 200 ms is twice the full countdown of ten 10 ms ticks, so neither scan nor backup started.
    QTest::qWait(200);
    EXPECT_FALSE(state->backupCountdownActive());
    EXPECT_FALSE(log.containsStart("[Scan] Avvio"));
    EXPECT_FALSE(log.containsStart("Avvio backup"));
}

TEST_F(BackupSchedulerTest, AnotherDriveRestartsTheCountdownForItself)
{
    const Drive other = drive("OTHER", "B2", "OTHER");
    addBackupVolume("b2", other, other.rootPath + "/Backup");
    plug(other);
    // The slower 30 ms tick leaves time to catch b1's countdown at 7 before it ends.
    state->backupScheduler().setTickInterval(30ms);
    state->scheduleBackupScan("b1", backupPath, "removable");
    ASSERT_TRUE(waitFor([&] { return state->backupCountdown() <= 7; }));
    state->scheduleBackupScan("b2", other.rootPath + "/Backup", "removable");
    // Scheduling b2 resets the countdown to 10 and replaces b1's.
    EXPECT_EQ(state->backupCountdown(), 10);
    ASSERT_TRUE(waitFor([&] { return log.containsStart("Backup completato"); }));
    settle();
    EXPECT_TRUE(log.containsStart("[Scan] Avvio b2"));
    EXPECT_FALSE(log.containsStart("[Scan] Avvio b1"));
}

TEST_F(BackupSchedulerTest, NoSecondBackupJoinsOneAlreadyRunning)
{
    catalogueFile(platform.homePath() + "/Pictures/a.jpg", "photo a");
    // With a backup marked as running, the scan still runs to completion, but no new backup
    // starts.
    state->setIsBackingUp(true);
    state->scheduleBackupScan("b1", backupPath, "removable");
    ASSERT_TRUE(waitFor([&] { return !log.lines().filter("Scansione volume completata").isEmpty(); }));
    settle();
    EXPECT_FALSE(log.containsStart("Avvio backup"));
    EXPECT_FALSE(state->isScanning());
}

} // namespace
