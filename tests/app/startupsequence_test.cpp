/*
 * Tests StartupSequence with a fake step set that records each call's name and can fail on a
 * chosen step. The sequence runs with three short delays, the longest 60 ms, and each test waits
 * 120 ms before checking the calls; the log, installed as the process log, supplies the [STARTUP]
 * lines. The tests cover the order of steps, a failing step, an unfinished volume unification, a
 * failing deduplication and disposal during the run.
 */
#include "app/logservice.h"
#include "app/startupsequence.h"
#include "app/startupsteps.h"
#include "support/awaittask.h"

#include <QCoroTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace gavrello;
using namespace std::chrono_literals;
using test::await;

namespace {

// Records every step; a step can be made to fail, and some take a moment, as real ones do.
class RecordingSteps final : public StartupSteps {
public:
    // Step names in the order they were called.
    QStringList calls;
    // The name of the step that throws; empty means none does.
    QString failing;
    bool unifyCompletes = true;
    bool disposed = false;

    // Each awaited step yields for a millisecond before it may fail, so steps never complete at
    // once and a failure comes after the name is recorded.
    QCoro::Task<> step(QString name)
    {
        calls << name;
        co_await QCoro::sleepFor(1ms);
        if (name == failing)
            throw std::runtime_error(("failed: " + name).toStdString());
    }

    QCoro::Task<> createPendingDeletions() override { return step("createPendingDeletions"); }
    QCoro::Task<> migrateHashVersionIfNeeded() override { return step("migrateHashVersionIfNeeded"); }
    QCoro::Task<> migrateGeotagSyncBump() override { return step("migrateGeotagSyncBump"); }
    QCoro::Task<> migrateZeroGpsToNull() override { return step("migrateZeroGpsToNull"); }
    QCoro::Task<> migrateCreatedAtFromFilenames() override { return step("migrateCreatedAtFromFilenames"); }
    QCoro::Task<> initMap() override { return step("initMap"); }
    QCoro::Task<> initSecurityAndServers() override { return step("initSecurityAndServers"); }
    QCoro::Task<> showEulaIfNeeded() override { return step("showEulaIfNeeded"); }
    void initTray() override { calls << "initTray"; }
    QCoro::Task<> startFileWatcher() override { return step("startFileWatcher"); }
    QCoro::Task<> cleanupTempFiles() override { return step("cleanupTempFiles"); }
    // false here keeps deduplication and the volume watcher from running, as a test below checks.
    QCoro::Task<bool> migrateUnifyInternalVolumes() override
    {
        co_await step("migrateUnifyInternalVolumes");
        co_return unifyCompletes;
    }
    QCoro::Task<> deduplicateVolumes() override { return step("deduplicateVolumes"); }
    QCoro::Task<> startVolumeWatcher() override { return step("startVolumeWatcher"); }
    QCoro::Task<> checkBackupVolume() override { return step("checkBackupVolume"); }
    QCoro::Task<> checkStaleVolumes() override { return step("checkStaleVolumes"); }
    QCoro::Task<> extractVideoGpsFromDisk() override { return step("extractVideoGpsFromDisk"); }
    bool isDisposed() const override { return disposed; }
    void finishStartup() override { calls << "finishStartup"; }
};

class StartupSequenceTest : public testing::Test {
protected:
    QTemporaryDir dir;
    LogService log{dir.filePath("log")};
    RecordingSteps steps;
    QObject context;
    // The context object and three delays; the 120 ms waits below outlast the longest, 60 ms.
    StartupSequence sequence{steps, &context, {30ms, 50ms, 60ms}};

    void SetUp() override
    {
        log.init();
        // The sequence's [STARTUP] prints must land in a file the test can read; TearDown removes
        // the handler again.
        log.installAsProcessLog();
    }
    void TearDown() override { qInstallMessageHandler(nullptr); }

    QStringList startupLines()
    {
        QFile file(*log.logPath());
        file.open(QIODevice::ReadOnly);
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
            const qsizetype at = line.indexOf("  [STARTUP] ");
            // Drops the timestamp and its two spaces, keeping the text from [STARTUP] on.
            if (at >= 0)
                lines << line.mid(at + 2);
        }
        return lines;
    }
};

TEST_F(StartupSequenceTest, RunsEveryStepInOrderThenTheDelayedJobs)
{
    await(sequence.run());
    QTest::qWait(120); // past the longest delay

    const QStringList awaited{"createPendingDeletions",        "migrateHashVersionIfNeeded", "migrateGeotagSyncBump",
                              "migrateZeroGpsToNull",          "migrateCreatedAtFromFilenames"};
    // The first five calls must be exactly these, in this order.
    EXPECT_EQ(steps.calls.mid(0, 5), awaited) << "catalogue and migrations come first, one after the other";

    auto at = [&](const char* name) { return steps.calls.indexOf(name); };
    // After those, each step need only run, and only the pairs checked below are ordered; other
    // relative orders are left free.
    for (const char* name : {"initMap", "initSecurityAndServers", "showEulaIfNeeded", "initTray", "startFileWatcher",
                             "cleanupTempFiles", "migrateUnifyInternalVolumes", "deduplicateVolumes",
                             "startVolumeWatcher", "finishStartup", "checkBackupVolume", "checkStaleVolumes",
                             "extractVideoGpsFromDisk"})
        EXPECT_GE(at(name), 0) << name << " never ran";
    EXPECT_LT(at("initMap"), at("initSecurityAndServers"));
    EXPECT_LT(at("initSecurityAndServers"), at("showEulaIfNeeded"));
    EXPECT_LT(at("showEulaIfNeeded"), at("initTray")) << "nothing after the agreement starts before it is accepted";
    EXPECT_LT(at("initTray"), at("startFileWatcher"));
    EXPECT_LT(at("migrateUnifyInternalVolumes"), at("deduplicateVolumes"));
    EXPECT_LT(at("deduplicateVolumes"), at("startVolumeWatcher"));
    EXPECT_LT(at("finishStartup"), at("checkBackupVolume")) << "the delayed jobs count from the end";
    EXPECT_LT(at("checkBackupVolume"), at("checkStaleVolumes"));
    EXPECT_LT(at("checkStaleVolumes"), at("extractVideoGpsFromDisk"));

    const QStringList lines = startupLines();
    // One DB line followed by four timed marks.
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("[STARTUP] DB"));
    // Each mark is elapsed milliseconds, an em dash and the stage name.
    const QRegularExpression marked(R"(^\[STARTUP\] \d+ms — (.*)$)");
    QStringList stepNames;
    for (const QString& line : lines.mid(1)) {
        const QRegularExpressionMatch match = marked.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        stepNames << match.captured(1);
    }
    EXPECT_EQ(stepNames, QStringList({"Mappa...", "TLS/Server...", "Tray/Watcher...", "PRONTO"}));
}

TEST_F(StartupSequenceTest, AFailingStepStopsTheSequenceThere)
{
    steps.failing = "migrateZeroGpsToNull";
    // The failure comes out of run itself.
    EXPECT_THROW(await(sequence.run()), std::runtime_error);
    QTest::qWait(120);
    // Nothing is called after the failing step.
    EXPECT_EQ(steps.calls.last(), "migrateZeroGpsToNull");
    EXPECT_FALSE(steps.calls.contains("finishStartup"));
    EXPECT_FALSE(steps.calls.contains("checkBackupVolume")) << "no delayed jobs either";
}

TEST_F(StartupSequenceTest, AnUnfinishedUnificationKeepsTheVolumeChainOff)
{
    steps.unifyCompletes = false;
    // run still completes without throwing.
    await(sequence.run());
    QTest::qWait(120);
    EXPECT_TRUE(steps.calls.contains("migrateUnifyInternalVolumes"));
    EXPECT_FALSE(steps.calls.contains("deduplicateVolumes"));
    EXPECT_FALSE(steps.calls.contains("startVolumeWatcher"));
    EXPECT_TRUE(steps.calls.contains("finishStartup")) << "the rest of the start-up goes on";
}

TEST_F(StartupSequenceTest, AFailingDeduplicationKeepsTheWatcherOffAndIsLogged)
{
    steps.failing = "deduplicateVolumes";
    // Here run does not throw: the failure is logged as UNCAUGHT and the watcher after it is
    // skipped.
    await(sequence.run());
    QTest::qWait(120);
    EXPECT_FALSE(steps.calls.contains("startVolumeWatcher"));
    QFile file(*log.logPath());
    file.open(QIODevice::ReadOnly);
    EXPECT_TRUE(file.readAll().contains("  UNCAUGHT: failed: deduplicateVolumes\n"));
}

TEST_F(StartupSequenceTest, NothingRunsOnceDisposed)
{
    // The flag flips on the first event-loop turn, which comes while the first step sleeps, so
    // later checks of isDisposed find it set.
    QTimer::singleShot(0, [&] { steps.disposed = true; });
    await(sequence.run());
    QTest::qWait(120);
    // Neither the steps after that point nor the delayed jobs run.
    EXPECT_FALSE(steps.calls.contains("initTray"));
    EXPECT_FALSE(steps.calls.contains("finishStartup"));
    EXPECT_FALSE(steps.calls.contains("checkBackupVolume"));
}

} // namespace
