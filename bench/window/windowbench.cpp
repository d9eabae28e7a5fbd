// The window's two costs that grow with the catalogue, on 100,000 geotagged files:
//   - the pin queries of a refresh (the program logs them as "[refreshPins] queries: {ms}ms");
//   - the time from the start of the real program to "PRONTO".
//
//   xvfb-run -a gavrello_bench_window [runs]   (the program needs a display)

#include "app/appstate.h"
#include "catalogue/appdatabase.h"
#include "catalogue/schema.h"
#include "catalogue/sqlconnection.h"
#include "indexing/logcapture.h"
#include "map/pinsservice.h"
#include "platform/localtimezone.h"
#include "support/awaittask.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace gavrello;
using test::await;

namespace {

// Measures two costs on a synthetic catalogue of kFiles geotagged files. benchRefresh fills a test
// AppState's catalogue, times repeated refreshPinsFromDb calls in-process, and pulls the query
// time each refresh logs out of the captured log lines. benchStartup fills a catalogue in the test
// platform's home and writes the agreement flag there. It then launches the real program several
// times with that home and reads the start-up time from the program's log file. main gives the
// refresh bench the requested number of runs and the start-up bench at most 3.
constexpr int kFiles = 100'000;

// Returns the upper middle of the sorted samples and needs at least one.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Files spread over Europe, one in ten a video; each on the PC, one in three also on a backup,
// one in seven tagged.
void fillCatalogue(AppState& state)
{
    // Everything is inserted inside one transaction, with the files generated by a recursive CTE
    // in a single statement.
    await(state.db().run([](SqlConnection& c) {
        createPendingDeletions(c);
        c.inTransaction([](SqlConnection& t) {
            // For i = 1234: size 2234, created_at 1,600,001,234,000, lat 36 + 234 × 0.02 = 40.68,
            // lng -5 + 1 × 0.3 = -4.7 (SQLite integer division). Every tenth i is a video.
            t.execute(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO mapped_files (id, hash, name, size, created_at, lat, lng, media_type) "
                "SELECT i, printf('%020x', i), 'IMG_' || i || '.jpg', 1000 + i, 1600000000000 + i * 1000, "
                "36 + (i % 1000) * 0.02, -5 + (i / 1000) * 0.3, CASE WHEN i % 10 = 0 THEN 'video' ELSE 'photo' END "
                "FROM n").arg(kFiles));
            // Every file gets a local copy on "pc", spread over 300 subfolders, e.g. id 1234
            // becomes /home/u/Pictures/34/IMG_1234.jpg.
            t.execute(QStringLiteral(
                "INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, synced_at) "
                "SELECT id, 'pc', '/home/u/Pictures/' || (id % 300) || '/' || name, 'Pictures', 'local', 'pc', 1 "
                "FROM mapped_files"));
            // Every third file also has a copy on the backup volume "bk": 33,333 copies for
            // 100,000 files.
            t.execute(QStringLiteral(
                "INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, synced_at) "
                "SELECT id, 'bk', '/media/bk/Backup/' || name, 'Backup', 'ok', 'bk', 1 FROM mapped_files WHERE id % 3 = 0"));
            t.execute(QStringLiteral("INSERT INTO volumes (id, label, type, root_path, is_backup) VALUES "
                                     "('pc', 'PC', 'internal', '/', 0), ('bk', 'Backup', 'removable', '/media/bk', 1)"));
            // Tags are keyed by hash, not id. Every seventh file gets one, which makes 14,285
            // tags.
            t.execute(QStringLiteral("INSERT INTO file_tags (file_id, tag) SELECT hash, 'mare' FROM mapped_files WHERE id % 7 = 0"));
        });
    }));
}

// Walks the lines from the last one backwards, so the most recent match wins. It returns nothing
// if no line matches, and capture group 1 must hold the number.
std::optional<double> loggedMilliseconds(const QStringList& lines, const QRegularExpression& pattern)
{
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (const auto match = pattern.match(*line); match.hasMatch())
            return match.captured(1).toDouble();
    return std::nullopt;
}

void benchRefresh(int runs)
{
    test::TestPlatform platform;
    test::ScriptedPrompts prompts;
    AppState state(platform.platform, prompts, nullptr);
    fillCatalogue(state);

    test::LogCapture log;
    // Anchored to the whole line, e.g. "[refreshPins] queries: 240ms" gives 240.
    const QRegularExpression pattern(QStringLiteral("^\\[refreshPins\\] queries: (\\d+)ms$"));
    std::vector<double> queries;
    std::vector<double> whole;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        await(state.refreshPinsFromDb());
        // elapsed() counts whole milliseconds for the entire refresh, not just its queries.
        whole.push_back(double(timer.elapsed()));
        // The refresh ends by queueing the at-risk count; the next run starts after it.
        await(state.db().run([](SqlConnection&) {}));
        // If no line in the captured log matches, the run is recorded as -1.
        queries.push_back(loggedMilliseconds(log.lines(), pattern).value_or(-1));
    }
    // The first refresh of a process also pays for fresh memory; a program refreshes many times.
    std::printf("refreshPinsFromDb, %d geotagged files, %zu pins: queries %.0f ms (target < 300), whole refresh %.0f ms "
                "(medians of %d; the first run alone: queries %.0f ms, whole %.0f ms)\n",
                kFiles, state.pins().mapPins().size(), median(queries), median(whole), runs, queries.front(),
                whole.front());
    std::fflush(stdout);
}

// The real program on a copy of a 100,000-file catalogue; the log says when it is ready.
void benchStartup(int runs)
{
    // The real program needs a display, so without DISPLAY this part is skipped with a hint.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("start-up: no display; run the benchmark under xvfb-run -a\n");
        return;
    }
    test::TestPlatform platform;
    {
        // Leaving this scope destroys the in-process AppState. Its destructor disposes it and
        // shuts the catalogue down before the real program opens the same files.
        test::ScriptedPrompts prompts;
        AppState state(platform.platform, prompts, nullptr);
        fillCatalogue(state);
    }
    const QString home = platform.homePath();
    const QString data = home + "/Documents/gavrello";
    QFile flag(data + "/eula_accepted.flag");
    flag.open(QIODevice::WriteOnly);
    flag.write("2026-01-01T00:00:00");
    flag.close();
    // The log path under the XDG_DATA_HOME set below.
    const QString logFile = home + "/.local/share/gavrello/gavrello/gavrello.log";
    // Not anchored, so the line may carry other text around the match; e.g. "[STARTUP] 1520ms —
    // PRONTO" gives 1520.
    const QRegularExpression pattern(QStringLiteral("\\[STARTUP\\] (\\d+)ms — PRONTO"));

    std::vector<double> ready;
    for (int run = 0; run < runs; ++run) {
        // Removing the log before each launch means only this run's line can match.
        QFile::remove(logFile);
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_DATA_HOME", home + "/.local/share");
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        environment.insert("GAVRELLO_API_PORT", "23323");
        environment.insert("GAVRELLO_LOCAL_PORT", "23324");
        environment.insert("GAVRELLO_UPLOAD_PORT", "23322");
        environment.insert("GAVRELLO_DISCOVERY_PORT", "23321");
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.setStandardOutputFile(QProcess::nullDevice());
        // GAVRELLO_APP is a build-time string macro naming the program to launch.
        app.start(QStringLiteral(GAVRELLO_APP), {});
        std::optional<double> milliseconds;
        // Polls every 100 ms for up to 600 tries (60 s), rereading the whole log each time and
        // stopping at the first match.
        for (int wait = 0; wait < 600 && !milliseconds; ++wait) {
            QThread::msleep(100);
            QFile log(logFile);
            if (log.open(QIODevice::ReadOnly))
                milliseconds = loggedMilliseconds(QString::fromUtf8(log.readAll()).split('\n'), pattern);
        }
        // Asks the program to end and allows it up to 20 s to exit before the next launch.
        app.terminate();
        app.waitForFinished(20'000);
        // One run with no match ends the start-up bench, and no median is printed.
        if (!milliseconds) {
            std::printf("start-up: no PRONTO within 60 s\n");
            std::fflush(stdout);
            return;
        }
        ready.push_back(*milliseconds);
    }
    std::printf("start to PRONTO with %d files: %.0f ms (target < 2000; median of %d)\n", kFiles, median(ready), runs);
}

} // namespace

int main(int argc, char** argv)
{
    readLocalTimeZoneOnce(); // as the program does
    QCoreApplication app(argc, argv);
    // A non-numeric or non-positive argument gives 1 run; the default is 9.
    const int runs = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 9;
    benchRefresh(runs);
    benchStartup(std::min(runs, 3));
    return 0;
}
