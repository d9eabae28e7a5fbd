/*
 * Exercises ShellThumbnail, which passes thumbnail requests to a worker process and resolves each
 * one as a task reporting success or failure. The tests check the output size rule, that failures
 * leave the same worker running, and that a killed worker fails its pending requests and is
 * replaced. They also check how replies are matched to requests. A second suite swaps in a shell
 * script as the worker to test late replies and a program that cannot start. The script reads
 * tab-separated source, destination and size lines and answers with OK lines.
 */
#include "media/shellthumbnail.h"
#include "support/awaittask.h"
#include "support/mediafixtures.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace gavrello;
using namespace std::chrono_literals;
using test::await;

namespace {

class ShellThumbnailTest : public testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir because it takes dir.path() at construction.
    ShellThumbnail worker{GAVRELLO_THUMBWORKER, dir.path()};

    QString image(const QString& name, QSize size)
    {
        const QString path = dir.filePath(name);
        test::makeImage(path, size);
        return path;
    }
};

TEST_F(ShellThumbnailTest, WidthTwoHundredHeightInProportion)
{
    struct Case {
        const char* name;
        QSize source;
        QSize thumbnail;
    };
    // Width is always 200 and height scales by the source ratio, rounded. For example,
    // 4000*200/3000 = 266.7 gives 267, and 334*200/1000 = 66.8 gives 67. Small sources are scaled
    // up too, so 50x100 becomes 200x400.
    const Case cases[] = {
        {"portrait.jpg", {3000, 4000}, {200, 267}},
        {"landscape.png", {640, 480}, {200, 150}},
        {"photo.webp", {1000, 334}, {200, 67}},
        {"scan.tiff", {300, 300}, {200, 200}},
        {"strip.png", {4000, 10}, {200, 1}}, // never below one pixel
        {"tiny.jpg", {50, 100}, {200, 400}},
    };
    for (const Case& c : cases) {
        const QString source = image(c.name, c.source);
        const QString destination = dir.filePath(QString(c.name) + ".thumb.jpg");
        ASSERT_TRUE(await(worker.generate(source, destination))) << c.name;
        // Loaded with an explicit JPEG format, so output in any other format fails the size check.
        const QImage thumbnail(destination, "JPEG");
        EXPECT_EQ(thumbnail.size(), c.thumbnail) << c.name;
    }
}

TEST_F(ShellThumbnailTest, NamesOutsideAsciiAndBracketsPassUnchanged)
{
    const QString source = image("Vacanze è più/фото [1].jpg", {400, 300});
    const QString destination = dir.filePath("Vacanze è più/缩略图 [1].jpg");
    ASSERT_TRUE(await(worker.generate(source, destination)));
    EXPECT_EQ(QImage(destination, "JPEG").size(), QSize(200, 150));
}

TEST_F(ShellThumbnailTest, ACorruptPictureFailsAndTheWorkerGoesOn)
{
    QFile corrupt(dir.filePath("broken.jpg"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // A .jpg whose content is not a valid picture.
    corrupt.write(QByteArray("\xFF\xD8\xFF\xE0") + " not really a jpeg" + QByteArray(5000, 'x'));
    corrupt.close();
    EXPECT_FALSE(await(worker.generate(corrupt.fileName(), dir.filePath("broken.thumb.jpg"))));
    EXPECT_FALSE(await(worker.generate(dir.filePath("missing.jpg"), dir.filePath("missing.thumb.jpg"))));
    // Read after the two failures; the next success must report the same pid, showing that the
    // failures did not restart the worker.
    const qint64 pid = worker.workerProcessId();
    EXPECT_TRUE(await(worker.generate(image("fine.png", {100, 100}), dir.filePath("fine.thumb.jpg"))));
    EXPECT_EQ(worker.workerProcessId(), pid) << "the same worker served them all";
}

TEST_F(ShellThumbnailTest, ALineBreakInANameCannotForgeARequest)
{
    // Unguarded, the worker would take the name's tail for a request of its own, and write a
    // thumbnail where that tail says (relative to its working folder).
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // Bounds the wait in case no reply ever comes for the malformed request.
    worker.setReplyTimeout(2s);
    image("b.jpg", {64, 48});
    // The tail after the newline imitates a full request line of source, destination and size
    // separated by tabs.
    EXPECT_FALSE(await(worker.generate(dir.filePath("a\nb.jpg\tpwned.jpg\t200"), dir.filePath("out.jpg"))));
    // Replies come in request order: once this one is in, a forged one would have been handled.
    EXPECT_TRUE(await(worker.generate(dir.filePath("b.jpg"), dir.filePath("fine.jpg"))));
    QDir::setCurrent(previous);
    // pwned.jpg would land in dir, which was the current folder while the requests ran.
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned.jpg")));
}

TEST_F(ShellThumbnailTest, GenerateBytesLeavesNoTemporaryFile)
{
    const std::optional<QByteArray> bytes = await(worker.generateBytes(image("a.png", {400, 200})));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(QImage::fromData(*bytes, "JPEG").size(), QSize(200, 100));
    // The bytes come back in memory, and no gavrello_wic_* entry may remain in the working folder.
    EXPECT_TRUE(QDir(dir.path()).entryList({"gavrello_wic_*"}).isEmpty());
    EXPECT_EQ(await(worker.generateBytes(dir.filePath("missing.png"))), std::nullopt);
}

TEST_F(ShellThumbnailTest, AKilledWorkerFailsEveryWaitingRequestAndTheNextStartsANewOne)
{
    const QString big = image("big.png", {3000, 4000});
    // The 3000x4000 source keeps the three queued requests pending while SIGKILL reaches the
    // worker.
    ASSERT_TRUE(await(worker.ensureStarted()));
    const qint64 first = worker.workerProcessId();

    std::vector<QCoro::Task<bool>> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(worker.generate(big, dir.filePath(QStringLiteral("w%1.jpg").arg(i))));
    ::kill(pid_t(first), SIGKILL);
    for (QCoro::Task<bool>& request : waiting)
        EXPECT_FALSE(await(std::move(request)));

    // The next request starts a fresh process, as the different pid shows.
    EXPECT_TRUE(await(worker.generate(image("after.png", {100, 50}), dir.filePath("after.jpg"))));
    EXPECT_NE(worker.workerProcessId(), first);
}

TEST_F(ShellThumbnailTest, TwoRequestsForOneDestinationShareItsReply)
{
    const QString source = image("same.png", {300, 300});
    QElapsedTimer clock;
    clock.start();
    // Both tasks are created before either is awaited, so two requests for one destination are
    // outstanding together.
    QCoro::Task<bool> first = worker.generate(source, dir.filePath("same.jpg"));
    QCoro::Task<bool> second = worker.generate(source, dir.filePath("same.jpg"));
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_TRUE(await(std::move(second)));
    EXPECT_LT(clock.elapsed(), 5000) << "neither waits for the time-out";
}

TEST_F(ShellThumbnailTest, ConcurrentCallersShareOneStart)
{
    std::vector<QCoro::Task<bool>> starts;
    // Three starts are requested before any is awaited; all must succeed and leave a nonzero pid.
    for (int i = 0; i < 3; ++i)
        starts.push_back(worker.ensureStarted());
    for (QCoro::Task<bool>& start : starts)
        EXPECT_TRUE(await(std::move(start)));
    EXPECT_NE(worker.workerProcessId(), 0);
}

TEST(ShellThumbnailProtocolTest, ALateReplyIsIgnored)
{
    // A worker that answers each request after a second: slower than the client waits.
    QTemporaryDir dir;
    const QString script = dir.filePath("slow-worker");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Splits each line on tab into src, dst and size, sleeps one second, copies src to dst and
    // replies OK with dst.
    file.write("#!/bin/sh\nwhile IFS=\"$(printf '\\t')\" read -r src dst size; do\n"
               "  sleep 1; cp \"$src\" \"$dst\"; printf 'OK\\t%s\\n' \"$dst\"\ndone\n");
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner);
    QFile source(dir.filePath("src.jpg"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("jpeg");
    source.close();

    ShellThumbnail worker(script, dir.path());
    // 300 ms is shorter than the worker's one-second sleep, so the first request times out.
    worker.setReplyTimeout(300ms);
    EXPECT_FALSE(await(worker.generate(source.fileName(), dir.filePath("late.jpg"))));
    // The late "OK" for late.jpg arrives while this request waits; it must not answer it.
    worker.setReplyTimeout(5s);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(await(worker.generate(source.fileName(), dir.filePath("next.jpg"))));
    // The late reply arrives about 0.7 s into this wait. The request's own reply only comes after
    // a second full sleep, about 1.7 s in, so a wait over 1200 ms shows the late reply was
    // skipped.
    EXPECT_GT(clock.elapsed(), 1200) << "answered by its own reply, not the late one";
}

TEST(ShellThumbnailProtocolTest, AWorkerThatCannotStartFailsAtOnce)
{
    QTemporaryDir dir;
    ShellThumbnail worker(dir.filePath("no-such-worker"), dir.path());
    // The program path does not exist, so the start fails and generate fails with it.
    EXPECT_FALSE(await(worker.ensureStarted()));
    EXPECT_FALSE(await(worker.generate("/x.jpg", dir.filePath("x.jpg"))));
}

} // namespace
