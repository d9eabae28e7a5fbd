/*
 * Exercises runTool, which runs an external program with arguments and a time limit and yields a
 * ToolRun holding an exit code and the captured standard output, and MediaTools, which locates
 * ffmpeg. The tests check that success needs exit code 0 and some output, and that a missing
 * program or an exceeded limit reports -1. They also check that a program past its limit is
 * stopped, and that the program folder is searched before PATH, with the found path kept for the
 * object's life.
 */
#include "media/mediacommands.h"
#include "media/mediatools.h"
#include "media/toolrunner.h"
#include "support/awaittask.h"
#include "support/mediafixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gavrello;
using namespace std::chrono_literals;
using test::await;

namespace {

TEST(ToolRunnerTest, OutputExitCodeAndFailures)
{
    const ToolRun echoed = await(runTool("/bin/echo", {{"ciao"}, 5s}));
    EXPECT_EQ(echoed.exitCode, 0);
    EXPECT_EQ(echoed.output, "ciao\n");
    EXPECT_TRUE(echoed.succeeded());

    // /bin/true exits 0 but prints nothing, so succeeded() must also need non-empty output.
    EXPECT_FALSE(await(runTool("/bin/true", {{}, 5s})).succeeded()) << "no output is no success";
    EXPECT_EQ(await(runTool("/bin/false", {{}, 5s})).exitCode, 1);
    EXPECT_EQ(await(runTool("/no/such/tool", {{}, 5s})).exitCode, -1);
}

TEST(ToolRunnerTest, ARunPastItsLimitFailsAndIsStopped)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("still-running");
    QElapsedTimer clock;
    clock.start();
    // The shell would create the marker after 3 s. With a 200 ms limit the run must come back well
    // under 2.5 s, and once 3 s have passed the marker must still be absent, which shows the
    // process was killed rather than left behind.
    const ToolRun run = await(runTool("/bin/sh", {{"-c", "sleep 3; touch " + marker}, 200ms}));
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_LT(clock.elapsed(), 2500);
    QThread::sleep(3);
    EXPECT_FALSE(QFile::exists(marker)) << "the tool was left running";
}

TEST(ToolRunnerTest, FfmpegMakesAVideoThumbnailOnStandardOutput)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("clip.mp4");
    test::makeVideo(video);
    MediaTools tools(dir.path());
    const std::optional<QString> ffmpeg = tools.findFfmpeg();
    ASSERT_TRUE(ffmpeg);
    const ToolRun run = await(runTool(*ffmpeg, mediacommands::videoThumbnailOnRequest(video)));
    ASSERT_TRUE(run.succeeded());
    const QImage thumbnail = QImage::fromData(run.output, "JPEG");
    // The expected height of 150 means the thumbnail keeps the clip's proportions while its longer
    // side becomes 200.
    EXPECT_EQ(thumbnail.size(), QSize(200, 150)) << "fits in 200 × 200";
}

TEST(MediaToolsTest, TheProgramFolderComesBeforeThePath)
{
    QTemporaryDir dir;
    MediaTools onPath(dir.path());
    // The temporary folder holds no ffmpeg, so the answer must match a plain PATH lookup.
    EXPECT_EQ(onPath.findFfmpeg(), QStandardPaths::findExecutable("ffmpeg"));

    QFile beside(dir.filePath("ffmpeg"));
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.write("#!/bin/sh\n");
    beside.close();
    // Only an executable file counts, so the owner-execute bit is added; what the script contains
    // plays no part in the lookup.
    beside.setPermissions(beside.permissions() | QFile::ExeOwner);
    MediaTools tools(dir.path());
    EXPECT_EQ(tools.findFfmpeg(), dir.filePath("ffmpeg"));
    QFile::remove(dir.filePath("ffmpeg"));
    EXPECT_EQ(tools.findFfmpeg(), dir.filePath("ffmpeg")) << "remembered for the run";
}

} // namespace
