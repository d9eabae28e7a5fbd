/*
 * Runs ThumbnailPreGeneration against a real AppState with its thumb cache, thumbnail worker and
 * media tools. It checks which catalogued files get a cached thumbnail ahead of time, and how the
 * run reports progress and cancelling. It also covers a missing ffmpeg, competing visible-pin
 * runs, the automatic start delay and cache clearing. Each test must call start first, since it
 * builds both the state and the pre-generator. addFile catalogues files as local copies on the
 * volume with id home, with no coordinates. logOf captures what an action writes to the process
 * log.
 */
#include "app/appstate.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "media/thumbcache.h"
#include "media/thumbnailpregeneration.h"
#include "support/awaittask.h"
#include "support/mediafixtures.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gavrello;
using namespace std::chrono_literals;
using test::await;

namespace {

class PreGenerationTest : public testing::Test {
protected:
    QTemporaryDir dir;
    test::TestPlatform platform;
    test::ScriptedPrompts prompts;
    // Held by pointer so start can build them late, after a test has changed the environment such
    // as PATH.
    std::unique_ptr<AppState> state;
    std::unique_ptr<ThumbnailPreGeneration> pregen;

    // `programFolder` decides whether ffmpeg is found beside the program (PATH is kept).
    void start(const QString& programFolder)
    {
        state = std::make_unique<AppState>(platform.platform, prompts, nullptr,
                                           ProgramFiles{programFolder, GAVRELLO_THUMBWORKER});
        // Takes references into state; pregen is declared after state, so it is destroyed first.
        pregen = std::make_unique<ThumbnailPreGeneration>(*state, state->thumbCache(), state->shellThumbnail(),
                                                          state->mediaTools(), platform.folders.temp());
    }

    void addFile(const QString& hash, const QString& path, const QString& mediaType)
    {
        await(state->db().transaction([=](SqlConnection& c) {
            queries::upsertMappedFile(c, {hash, hash, 1, 1, std::nullopt, std::nullopt, mediaType, "pc"});
            queries::insertVolumeCopyByHash(c, hash, {"home", path, "f", queries::kStatusLocal, 1});
        }));
    }

    // Dereferenced without a check: every hash used here is short and plain, so pathFor yields a
    // path.
    QString cached(const QString& hash) { return *state->thumbCache().pathFor(hash); }

    void putInCache(const QString& hash)
    {
        QFile file(cached(hash));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The content is not a JPEG, so a later read can tell an untouched file from a regenerated
        // one.
        file.write("already there");
    }

    QString logOf(const std::function<void()>& action)
    {
        LogService log(dir.filePath("log"));
        log.init();
        // Routes Qt messages into the log file only while the action runs. The default handler is
        // then restored, so later output does not go to a log that is about to be destroyed.
        log.installAsProcessLog();
        action();
        qInstallMessageHandler(nullptr);
        QFile file(*log.logPath());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
};

TEST_F(PreGenerationTest, MakesWhatIsMissingAndCountsEveryItem)
{
    start(dir.path());
    for (int i = 0; i < 9; ++i) {
        // Nine images, jpg for even i and png for odd i, plus one video below, make ten items.
        const QString path = dir.filePath(QStringLiteral("photos/p%1.%2").arg(i).arg(i % 2 ? "png" : "jpg"));
        test::makeImage(path, {400, 300});
        addFile(QStringLiteral("p%1").arg(i), path, queries::kPhoto);
    }
    const QString video = dir.filePath("videos/v.mp4");
    test::makeVideo(video);
    addFile("v", video, queries::kVideo);
    // With four already cached, the expected log and counters are six made and four skipped out of
    // ten.
    for (const char* hash : {"p0", "p1", "p2", "p3"})
        putInCache(hash);

    const QString log = logOf([&] { await(pregen->startThumbnailPreGeneration()); });
    EXPECT_TRUE(log.contains(QRegularExpression(R"(\[ThumbPreGen \d\d:\d\d:\d\d\] Completato: generati=6 saltati=4)")))
        << log.toStdString();
    // The program folder holds no ffmpeg, so the path logged must come from PATH.
    EXPECT_TRUE(log.contains("[ThumbPreGen] FFmpeg: /")) << "found on the PATH";
    EXPECT_EQ(state->thumbGenDone(), 10);
    EXPECT_EQ(state->thumbGenTotal(), 10);
    EXPECT_FALSE(state->thumbGenRunning());
    EXPECT_EQ(QImage(cached("p5"), "JPEG").width(), 200);
    EXPECT_EQ(QImage(cached("v"), "JPEG").size(), QSize(200, 150));
    QFile kept(cached("p0"));
    kept.open(QIODevice::ReadOnly);
    EXPECT_EQ(kept.readAll(), "already there");
    // No gavrello_pre_* temporary files may remain in the temp folder.
    EXPECT_TRUE(QDir(platform.folders.temp()).entryList({"gavrello_pre_*"}).isEmpty());
}

TEST_F(PreGenerationTest, WhatIsNeverMadeInAdvance)
{
    start(dir.path());
    const QString heic = dir.filePath("iphone.heic");
    test::makeImage(dir.filePath("real.jpg"), {100, 100});
    // The content is a real picture, so its absence from the cache afterwards is not caused by a
    // decode failure.
    QFile::copy(dir.filePath("real.jpg"), heic);
    addFile("heic", heic, queries::kPhoto);
    const QString panorama = dir.filePath("panorama.jpg");
    QFile big(panorama);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.resize(300LL * 1024 * 1024); // sparse: costs no disk
    big.close();
    addFile("panorama", panorama, queries::kPhoto);
    addFile("song", dir.filePath("real.jpg"), queries::kAudio);
    addFile("missing", dir.filePath("missing.jpg"), queries::kPhoto);
    // This file has only a phone copy, which the run must leave out of its total.
    await(state->db().execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('phone', 'p', 'photo')"));
    await(state->db().run([](SqlConnection& c) { queries::upsertPhoneCopy(c, "phone", "phone", "/storage/a.jpg", "", 1); }));

    await(pregen->startThumbnailPreGeneration());
    EXPECT_EQ(state->thumbGenTotal(), 4) << "a file only on the phone is not listed";
    EXPECT_EQ(state->thumbGenDone(), 4);
    for (const char* hash : {"heic", "panorama", "song", "missing"})
        EXPECT_FALSE(QFile::exists(cached(hash))) << hash;
}

TEST_F(PreGenerationTest, ACancelledRunStopsAfterTheGroupInHand)
{
    start(dir.path());
    for (int i = 0; i < 12; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i));
        test::makeImage(path, {64, 64});
        addFile(QStringLiteral("p%1").arg(i), path, queries::kPhoto);
    }
    // Cancels as soon as the first item completes; the run finishes the group it already started,
    // which ends at 4 of 12 done.
    QObject::connect(state.get(), &AppState::thumbGenDoneChanged, state.get(), [&] {
        if (state->thumbGenDone() == 1)
            state->setThumbGenCancelRequested(true);
    });
    await(pregen->startThumbnailPreGeneration());
    EXPECT_EQ(state->thumbGenDone(), 4);
    EXPECT_FALSE(state->thumbGenRunning());
}

TEST_F(PreGenerationTest, WithoutFfmpegTheWorkerMakesPhotosAndTheUserIsToldOnce)
{
    const QString photo = dir.filePath("a.png");
    test::makeImage(photo, {300, 150});
    const QString video = dir.filePath("v.mp4");
    test::makeVideo(video);
    const QByteArray path = qgetenv("PATH");
    // PATH points to an empty folder and the program folder has no ffmpeg, so none is found; the
    // old PATH is restored after both runs.
    qputenv("PATH", QFile::encodeName(dir.filePath("empty-path")));
    start(dir.path());
    addFile("a", photo, queries::kPhoto);
    addFile("v", video, queries::kVideo);

    // Two runs are made, but the prompt is shown once because a preference records the warning.
    await(pregen->startThumbnailPreGeneration());
    await(pregen->startThumbnailPreGeneration());
    qputenv("PATH", path);

    ASSERT_EQ(prompts.asked.size(), 1u) << "once per installation";
    EXPECT_EQ(prompts.asked.front().title, "FFmpeg non trovato");
    EXPECT_TRUE(platform.preferences.isTrue("ffmpeg_missing_warned"));
    EXPECT_EQ(QImage(cached("a"), "JPEG").size(), QSize(200, 100));
    EXPECT_FALSE(QFile::exists(cached("v"))) << "videos need ffmpeg";
}

TEST_F(PreGenerationTest, OnlyTheNewestVisiblePinsRunGoesOn)
{
    start(dir.path());
    std::vector<ThumbnailSource> first;
    std::vector<ThumbnailSource> second;
    for (int i = 0; i < 6; ++i) {
        const QString path = dir.filePath(QStringLiteral("v%1.png").arg(i));
        test::makeImage(path, {64, 48});
        (i < 3 ? first : second).push_back({QStringLiteral("v%1").arg(i), queries::kPhoto, path});
    }
    int bumps = 0;
    QObject::connect(state.get(), &AppState::mapScript, state.get(), [&](const QString& script) {
        bumps += script == "bumpThumbs()";
    });
    // Both runs start before either is awaited, so the second supersedes the first while it is
    // still working.
    QCoro::Task<> older = pregen->pregenVisiblePins(first);
    QCoro::Task<> newer = pregen->pregenVisiblePins(second);
    await(std::move(older));
    await(std::move(newer));

    EXPECT_EQ(bumps, 1) << "only the newest run bumps the map";
    EXPECT_TRUE(QFile::exists(cached("v0"))) << "the older run finishes the pin in hand";
    // The older run stops after v0, so v1 and v2 are never made by either run.
    EXPECT_FALSE(QFile::exists(cached("v1")));
    for (const char* hash : {"v3", "v4", "v5"})
        EXPECT_EQ(QImage(cached(hash), "JPEG").size(), QSize(200, 150)) << hash;
}

TEST_F(PreGenerationTest, TheAutomaticRunWaitsForTheLastScan)
{
    start(dir.path());
    QSignalSpy running(state.get(), &AppState::thumbGenRunningChanged);
    // The delay is 300 ms and it is re-armed at 200 ms, so at 400 ms it is still armed. It fires
    // near 500 ms and has fired by 650 ms.
    pregen->setAutoStartDelay(300ms);
    pregen->scheduleAutoThumbGen();
    QTest::qWait(200);
    pregen->scheduleAutoThumbGen(); // a second scan re-arms the whole delay
    QTest::qWait(200);
    EXPECT_TRUE(pregen->autoThumbGenArmed());
    QTest::qWait(250);
    EXPECT_FALSE(pregen->autoThumbGenArmed());
    // Two changes of running: it turned true, then false.
    QTRY_COMPARE(running.count(), 2); // the automatic run started and ended
}

TEST_F(PreGenerationTest, ClearingTheCacheReportsHowMany)
{
    start(dir.path());
    putInCache("aa1");
    putInCache("bb2");
    QSignalSpy notices(state.get(), &AppState::notice);
    state->clearThumbCache();
    // The notice is awaited because it may arrive after clearThumbCache returns; the text carries
    // the count of the two files put in the cache.
    ASSERT_TRUE(notices.wait(5000));
    EXPECT_EQ(notices.front().front().toString(), "Cache thumbnail svuotata: 2 file eliminati");
}

} // namespace
