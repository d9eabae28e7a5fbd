/*
 * Tests the log service on real files under the home folder: rotation at its size limit, the
 * header and line format, the tail of the last 150 lines, a folder that cannot be created, opening
 * the log folder, routing of Qt messages and logPrint, and the two crash lines left by an uncaught
 * exception or a fatal signal. Each test starts from an empty folder named after it; the crash
 * tests run in a child process and read the log afterwards.
 */
#include "app/logservice.h"
#include "support/testplatform.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace gavrello;

namespace {

// A missing or unreadable file reads as empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A failed ASSERT here returns from this helper only, not from the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class LogServiceTest : public testing::Test {
protected:
    // Named after the test, so that a death test's child process writes to the same place.
    const QString root = QDir::homePath() + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
    // Removes what an earlier run left, so each test starts with no log.
    void SetUp() override { QDir(root).removeRecursively(); }
    QString folder() const { return root + "/logs/gavrello"; }
    QString current() const { return folder() + "/gavrello.log"; }
    QString old() const { return folder() + "/gavrello.old.log"; }
};

TEST_F(LogServiceTest, RotatesOnlyAboveFiveMebibytes)
{
    struct Case {
        qint64 size;
        bool rotated;
    };
    // The boundary: one byte over the limit rotates, exactly the limit does not.
    const Case cases[] = {{LogService::kRotateAboveBytes + 1, true}, {LogService::kRotateAboveBytes, false}};
    for (const Case& c : cases) {
        // Each case rebuilds the folder with a current log of the given size and an older log that
        // is either replaced or kept.
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        const QByteArray previous(c.size, 'p');
        writeFile(current(), previous);
        writeFile(old(), "an older log");

        LogService log(folder());
        log.init();

        const QByteArray now = readAll(current());
        if (c.rotated) {
            EXPECT_EQ(readAll(old()), previous) << "the big log replaces the older one";
            EXPECT_TRUE(now.startsWith("=== Gavrello avviato ")) << c.size;
        } else {
            EXPECT_EQ(readAll(old()), "an older log");
            EXPECT_TRUE(now.startsWith(previous)) << "appended to";
            EXPECT_TRUE(now.mid(previous.size()).startsWith("=== Gavrello avviato ")) << c.size;
        }
    }
}

TEST_F(LogServiceTest, HeaderAndLineFormat)
{
    LogService log(folder());
    log.init();
    // The pattern below allows a single header, so a second init must write nothing.
    log.init(); // no second header, no second rotation
    log.write("[Scan] prima riga");
    log.write(QString());
    log.write("due\nrighe");
    EXPECT_EQ(log.logPath(), current());

    const QString text = QString::fromUtf8(readAll(current()));
    // The header carries microseconds; each line is date, time, two spaces and the text as given,
    // even when empty or spanning lines.
    const QRegularExpression expected(
        R"(^=== Gavrello avviato \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6} ===\n)"
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  \[Scan\] prima riga\n)"
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  \n)"
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  due\nrighe\n$)");
    EXPECT_TRUE(expected.match(text).hasMatch()) << text.toStdString();
}

TEST_F(LogServiceTest, TailGivesTheLast150Lines)
{
    QDir().mkpath(folder());
    LogService log(folder());
    EXPECT_EQ(log.tail(), QString()) << "no log file yet";

    auto lines = [](int from, int to) {
        QStringList list;
        for (int i = from; i <= to; ++i)
            list << QStringLiteral("riga %1 ").arg(i) + QString(100, QLatin1Char('x'));
        return list;
    };
    writeFile(current(), lines(1, 10).join('\n').toUtf8() + '\n');
    log.init();
    // With fewer than 150 lines the tail is the whole file: the ten lines, then the header init
    // appended.
    EXPECT_TRUE(log.tail().startsWith(lines(1, 10).join('\n') + "\n=== Gavrello avviato "));

    // Long enough that the tail spans several read blocks.
    writeFile(current(), lines(1, 1000).join('\n').toUtf8() + '\n');
    EXPECT_EQ(log.tail(), lines(851, 1000).join('\n'));

    writeFile(current(), "");
    // An empty file gives an empty tail, as a missing one does.
    EXPECT_EQ(log.tail(), QString());
}

TEST_F(LogServiceTest, AnUnwritableFolderLeavesTheProgramWithoutALog)
{
    QDir().mkpath(root);
    // A plain file named logs blocks creating the folder, so init finds no place for the log.
    writeFile(root + "/logs", "a file where the folder should be");
    LogService log(folder());
    log.init();
    log.write("lost, silently");
    EXPECT_EQ(log.logPath(), std::nullopt);
    EXPECT_EQ(log.tail(), QString());
}

TEST_F(LogServiceTest, OpenLogFolderShowsTheFolderOfTheLog)
{
    test::RecordingOpener opener;
    LogService withoutFile(folder());
    // No init means no log path, so nothing is opened.
    withoutFile.openLogFolder(opener);
    EXPECT_TRUE(opener.opened.isEmpty());

    LogService log(folder());
    log.init();
    log.openLogFolder(opener);
    // The opener records a folder as "folder:" followed by its path.
    EXPECT_EQ(opener.opened, QStringList{"folder:" + folder()});
}

TEST_F(LogServiceTest, QtMessagesAndPrintsGoToTheInstalledLog)
{
    LogService log(folder());
    log.init();
    log.installAsProcessLog();
    logPrint("[STARTUP] via print");
    qWarning("a framework warning");
    // Restores Qt's default handler so later tests do not write into this log.
    qInstallMessageHandler(nullptr);

    const QString text = QString::fromUtf8(readAll(current()));
    EXPECT_TRUE(text.contains("  [STARTUP] via print\n"));
    EXPECT_TRUE(text.contains("  [Qt] a framework warning\n"));
}

// An error nobody handles leaves exactly two lines before the process dies.
QStringList crashLines(const QString& logFile)
{
    QStringList lines;
    // Keeps only timestamped lines, without their stamps; unstamped lines such as stack frames are
    // left out.
    const QRegularExpression timestamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (.*)$)");
    for (const QString& line : QString::fromUtf8(readAll(logFile)).split('\n')) {
        const QRegularExpressionMatch match = timestamped.match(line);
        if (match.hasMatch())
            lines << match.captured(1);
    }
    return lines;
}

TEST_F(LogServiceTest, AnUncaughtExceptionWritesItsTwoLines)
{
    // The block runs in a child process; an exception thrown on another thread and never caught
    // ends it, and the empty pattern accepts any error output.
    EXPECT_DEATH(
        {
            LogService log(folder());
            log.init();
            log.installCrashHooks();
            std::thread([] { throw std::runtime_error("nessuno lo gestisce"); }).join();
        },
        "");
    // The parent reads the file the child wrote, found through the folder named after this test.
    const QStringList lines = crashLines(current());
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "UNCAUGHT: nessuno lo gestisce");
    EXPECT_TRUE(lines[1].startsWith("STACK: "));
    EXPECT_GT(QString::fromUtf8(readAll(current())).count('\n'), 3) << "the stack has frames";
}

TEST_F(LogServiceTest, AFatalSignalWritesItsTwoLines)
{
    // The child must still die by SIGSEGV after the hook has written its lines.
    EXPECT_EXIT(
        {
            LogService log(folder());
            log.init();
            log.installCrashHooks();
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");
    const QStringList lines = crashLines(current());
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "UNCAUGHT: fatal signal SIGSEGV");
    EXPECT_TRUE(lines[1].startsWith("STACK: "));
}

} // namespace
