/*
 * Tests AppState against a test platform and scripted prompts: where the catalogue file lives,
 * when a backup volume counts, the file count, the two-step Escape and what disposal leaves
 * behind. Rows go straight into the state's database, and each coroutine is run to completion with
 * await.
 */
#include "app/appstate.h"
#include "catalogue/appdatabase.h"
#include "support/awaittask.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace gavrello;
using test::await;

namespace {

class AppStateTest : public testing::Test {
protected:
    test::TestPlatform platform;
    test::ScriptedPrompts prompts;
    AppState state{platform.platform, prompts, nullptr};

    // Inserts a removable volume whose id is also its label, rooted at /media/{id}; the three
    // flags decide whether it can serve as a backup.
    void addVolume(const QString& id, bool isBackup, std::optional<QString> backupPath, bool ignored)
    {
        Volume volume;
        volume.id = id;
        volume.label = id;
        volume.type = "removable";
        volume.rootPath = "/media/" + id;
        volume.isBackup = isBackup;
        volume.backupPath = backupPath;
        volume.ignored = ignored;
        await(state.db().insertVolume(volume));
    }
};

TEST_F(AppStateTest, TheCatalogueLivesInTheDataFolder)
{
    EXPECT_EQ(state.db().filePath(), platform.folders.documents() + "/gavrello/gavrello.db");
}

TEST_F(AppStateTest, ABackupVolumeCountsOnlyWithAPathAndNotIgnored)
{
    // Each of these lacks one condition: a path, not being ignored, or being marked as backup.
    addVolume("no-path", true, std::nullopt, false);
    addVolume("ignored", true, "/media/ignored/Backup", true);
    addVolume("archive", false, "/media/archive/Backup", false);
    await(state.checkBackupVolume());
    EXPECT_FALSE(state.hasBackupVolume());

    // The spy starts after the false result, so turning it true is counted exactly once.
    QSignalSpy changed(&state, &AppState::hasBackupVolumeChanged);
    addVolume("usable", true, "/media/usable/Backup", false);
    await(state.checkBackupVolume());
    EXPECT_TRUE(state.hasBackupVolume());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AppStateTest, TheFileCountFollowsTheCatalogue)
{
    await(state.db().execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('a', 'a', 'photo'), "
                             "('b', 'b', 'video')"));
    await(state.refreshFileCount());
    EXPECT_EQ(state.fileCount(), 2);
}

TEST_F(AppStateTest, EscapeLeavesGeotagModeBeforeStoppingAnything)
{
    // With geotag mode on, the first Escape only leaves it; the second stops both scan and backup.
    state.setIsScanning(true);
    state.setIsBackingUp(true);
    state.setGeotagActive(true);
    state.handleEscape();
    EXPECT_FALSE(state.geotagActive());
    EXPECT_FALSE(state.cancelScan());
    EXPECT_FALSE(state.cancelBackup());
    state.handleEscape();
    EXPECT_TRUE(state.cancelScan());
    EXPECT_TRUE(state.cancelBackup());
}

TEST_F(AppStateTest, DisposalStopsWorkAndClosesTheCatalogue)
{
    // This first query shows the catalogue is open before disposal.
    await(state.db().execute("SELECT 1"));
    state.dispose();
    EXPECT_TRUE(state.cancelScan());
    EXPECT_TRUE(state.cancelBackup());
    EXPECT_THROW(await(state.db().execute("SELECT 1")), DatabaseError);
    await(state.refreshFileCount()); // the timer's tick after disposal does nothing
    EXPECT_EQ(state.fileCount(), 0);
}

} // namespace
