// Thumbnails of 12-megapixel JPEGs (4000 × 3000, noisy like a camera's): the imaging worker
// against the ffmpeg command of the pre-generation, on the same files in the same run, taken
// in turn photo by photo so that both see the same machine load. Then the latency of a cache
// hit: `/thumbnail` on the loopback server (as the map page asks) and `thumbnails_batch` with
// 500 ids over HTTPS (as the phone asks), both measured by wrk on one keep-alive connection.
//
//   media_bench [photos=12] [seconds=5]   (needs ffmpeg and wrk)

#include "benchlink.h"

#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "media/mediacommands.h"
#include "media/shellthumbnail.h"
#include "media/thumbcache.h"
#include "media/toolrunner.h"
#include "support/awaittask.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

using namespace gavrello;

namespace {

// Number of contents put in the catalogue and cache, and of ids in each batch request. The hashes
// 0 to 499 serve both, so every requested id is a cache hit.
constexpr int kBatchIds = 500;

// Writes one JPEG at `path` from ffmpeg's generated test source with noise seeded by `seed`, so
// photos with different seeds differ. Returns false if ffmpeg cannot start, does not finish within
// two minutes, or exits non-zero.
bool makePhoto(const QString& path, int seed)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-loglevel", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("testsrc2=size=4000x3000:rate=1"),
                  "-vf", QStringLiteral("noise=alls=25:allf=t:all_seed=%1").arg(seed), "-frames:v", "1", "-q:v", "3",
                  path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// Totals over all photos: milliseconds summed across the loop, and how many thumbnails each side
// produced. main divides the totals by the photo count.
struct Race {
    double workerMs = 0;
    double ffmpegMs = 0;
    int workerMade = 0;
    int ffmpegMade = 0;
};

// Times the worker and then the ffmpeg command on each photo, adding elapsed nanoseconds converted
// to milliseconds. Each side writes its own name (w<i> or f<i>) in `out`, so neither overwrites
// the other, and w0.jpg is kept for the cache fill.
Race thumbnailRace(const QStringList& photos, const QString& out)
{
    ShellThumbnail worker(QStringLiteral(GAVRELLO_THUMBWORKER), out);
    // The worker lives for the whole run: its start is not a thumbnail's cost.
    test::await(worker.ensureStarted());
    // Resolved once, outside the loop, so the path lookup is never part of a timed interval.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    Race race;
    QElapsedTimer clock;
    for (int i = 0; i < photos.size(); ++i) {
        clock.start();
        // The awaited result is summed into workerMade, which main compares with the photo count
        // to set the exit status.
        race.workerMade += test::await(worker.generate(photos[i], out + QStringLiteral("/w%1.jpg").arg(i)));
        race.workerMs += double(clock.nsecsElapsed()) / 1e6;

        const QString temporary = out + QStringLiteral("/f%1.jpg").arg(i);
        clock.start();
        const ToolRun run = test::await(runTool(ffmpeg, mediacommands::imageThumbnailPregen(photos[i], temporary)));
        race.ffmpegMs += double(clock.nsecsElapsed()) / 1e6;
        // A run counts as made only when ffmpeg exits with 0 and leaves a non-empty file. A
        // missing file has size 0, so it counts as not made.
        race.ffmpegMade += run.exitCode == 0 && QFileInfo(temporary).size() > 0;
    }
    return race;
}

// 500 contents, each with a copy on disk and a cached thumbnail.
void fillCatalogueAndCache(bench::BenchLink& bench, const QString& photo, const QByteArray& thumbnail)
{
    // All 1000 inserts run in one transaction. Each copy row takes last_insert_rowid(), the id of
    // the mapped_files row just inserted, so the two inserts must stay in this order. Every copy
    // points at the same photo on disk.
    bench.wait(bench.state.db().transaction([photo](SqlConnection& connection) {
        connection.execute("INSERT INTO volumes (id, label, type, root_path) VALUES ('pc', 'PC', 'internal', '/')");
        for (int i = 0; i < kBatchIds; ++i) {
            // The hash is i in hexadecimal, zero-padded to 20 digits (7 becomes
            // 00000000000000000007). It is the same form main uses for the requested ids.
            connection.execute("INSERT INTO mapped_files (hash, name, size, media_type) VALUES (?, ?, 1, 'photo')",
                               {QStringLiteral("%1").arg(i, 20, 16, QLatin1Char('0')), QStringLiteral("IMG_%1.jpg").arg(i)});
            connection.execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, "
                               "synced_at) VALUES (last_insert_rowid(), 'pc', ?, 'Pictures', 'local', 'pc', 1)",
                               {photo});
        }
    }));
    for (int i = 0; i < kBatchIds; ++i) {
        // Writes the same thumbnail bytes at the cache path of each hash, which makes both
        // measured requests cache hits. Open and write failures are not checked.
        QFile cached(*bench.state.thumbCache().pathFor(QStringLiteral("%1").arg(i, 20, 16, QLatin1Char('0'))));
        cached.open(QIODevice::WriteOnly);
        cached.write(thumbnail);
    }
}

// Latency figures are kept as wrk prints them, with their units, or "?" when a pattern is not
// found. requestsPerSecond is then 0.
struct Latency {
    QString average;
    QString p50;
    QString p99;
    double requestsPerSecond = 0;
};

// Runs wrk while the event loop serves it.
Latency measure(QStringList arguments)
{
    QProcess wrk;
    QEventLoop loop;
    // The loop must run, rather than block in waitForFinished, because the server wrk calls
    // answers on this thread. Quitting on errorOccurred too ends the wait when wrk cannot be
    // started.
    QObject::connect(&wrk, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&wrk, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    wrk.start(QStringLiteral("wrk"), arguments);
    loop.exec();
    const QString output = QString::fromUtf8(wrk.readAllStandardOutput());
    std::printf("%s\n", qPrintable(output));
    std::fflush(stdout);
    // MultilineOption lets ^ match at each line start, which the percentile lines of the --latency
    // table need. The other patterns match anywhere.
    const auto capture = [&output](const QString& pattern) {
        const auto match = QRegularExpression(pattern, QRegularExpression::MultilineOption).match(output);
        return match.hasMatch() ? match.captured(1) : QStringLiteral("?");
    };
    return {capture(QStringLiteral("Latency\\s+(\\S+)")), capture(QStringLiteral("^\\s*50%\\s+(\\S+)")),
            capture(QStringLiteral("^\\s*99%\\s+(\\S+)")), capture(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).toDouble()};
}

// The handler alone, without sockets or TLS: the time from request to answer on the event loop.
double handlerMs(const ApiDispatcher& dispatcher, const HttpRequest& request, int rounds)
{
    // Average per dispatch in milliseconds: for example, 2000 rounds taking 400 ms in all give
    // 0.2.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i)
        test::await(dispatcher.dispatch(request));
    return double(clock.nsecsElapsed()) / 1e6 / rounds;
}

} // namespace

int main(int argc, char** argv)
{
    // Arguments go through atoi: absent ones take the defaults, and non-numeric ones become 0.
    const int photoCount = argc > 1 ? std::atoi(argv[1]) : 12;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gavrello"));
    // Photos, thumbnails, the log and the wrk script all live under this temporary directory,
    // which is removed when main returns.
    QTemporaryDir work;
    // Every request writes its log line, as in the program.
    LogService log(work.filePath(QStringLiteral("log")));
    log.init();
    log.installAsProcessLog();
    bench::BenchLink bench;

    std::printf("making %d photos of 4000 x 3000...\n", photoCount);
    std::fflush(stdout);
    QStringList photos;
    for (int i = 0; i < photoCount; ++i) {
        photos << work.filePath(QStringLiteral("photo%1.jpg").arg(i));
        // Seeds start at 1, so each photo gets its own noise. Any failure ends the run with exit
        // status 1 before anything is measured.
        if (!makePhoto(photos.back(), i + 1)) {
            std::fprintf(stderr, "ffmpeg could not make the photos\n");
            return 1;
        }
    }
    // The output folder must exist before the race, since both sides write into it.
    QDir().mkpath(work.filePath(QStringLiteral("out")));
    const Race race = thumbnailRace(photos, work.filePath(QStringLiteral("out")));
    // Per-photo averages. The speed-up printed below is ffmpeg's time over the worker's: 600 ms
    // against 150 ms prints 4.0x. Photos/s is 1000 over the average.
    const double workerPerPhoto = race.workerMs / photoCount;
    const double ffmpegPerPhoto = race.ffmpegMs / photoCount;
    std::printf("photo size: %.1f MB each\n"
                "worker: %.1f ms/photo, %.2f photos/s (%d/%d made)\n"
                "ffmpeg: %.1f ms/photo, %.2f photos/s (%d/%d made)\n"
                "worker is %.1fx faster per photo (target: at least 3x)\n\n",
                double(QFileInfo(photos.front()).size()) / 1e6, workerPerPhoto, 1000 / workerPerPhoto,
                race.workerMade, photoCount, ffmpegPerPhoto, 1000 / ffmpegPerPhoto, race.ffmpegMade, photoCount,
                ffmpegPerPhoto / workerPerPhoto);
    std::fflush(stdout);

    // The first worker thumbnail becomes the content of every cache entry, so the measured answers
    // carry a real thumbnail's size.
    QFile made(work.filePath(QStringLiteral("out/w0.jpg")));
    made.open(QIODevice::ReadOnly);
    const QByteArray thumbnail = made.readAll();
    fillCatalogueAndCache(bench, photos.front(), thumbnail);
    // Creates and starts the link and pairs the device whose token the batch request sends.
    bench.start();
    PhoneLink& link = *bench.link;

    // Hash 7 lies in the filled range, so the single request is a cache hit.
    const QString id = QStringLiteral("%1").arg(7, 20, 16, QLatin1Char('0'));
    // One wrk thread and one connection for `seconds` seconds, with the percentile table. The URL
    // carries the link's local key.
    const Latency single = measure({QStringLiteral("-t1"), QStringLiteral("-c1"), QStringLiteral("-d%1s").arg(seconds),
                                    QStringLiteral("--latency"),
                                    QStringLiteral("http://127.0.0.1:%1/thumbnail?id=%2&key=%3")
                                        .arg(link.localPort())
                                        .arg(id, link.localKey())});
    // Polls every 100 ms, with the event loop running, until wrk's connection has closed, so the
    // HTTPS measurement does not overlap it.
    while (link.openConnections() > 0)
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));

    // The body is a JSON array of the 500 hashes, placed inside a single-quoted Lua string. This
    // works because hex hashes hold no quotes or backslashes.
    nlohmann::json ids = nlohmann::json::array();
    for (int i = 0; i < kBatchIds; ++i)
        ids.push_back(QStringLiteral("%1").arg(i, 20, 16, QLatin1Char('0')).toStdString());
    QFile script(work.filePath(QStringLiteral("batch.lua")));
    script.open(QIODevice::WriteOnly);
    script.write("wrk.method = \"POST\"\nwrk.headers[\"Content-Type\"] = \"application/json\"\nwrk.body = '"
                 + QByteArray::fromStdString(ids.dump()) + "'\n");
    script.close();
    // Authenticated with the device id and with the token from the pairing made in bench.start().
    const Latency batch = measure({QStringLiteral("-t1"), QStringLiteral("-c1"), QStringLiteral("-d%1s").arg(seconds),
                                   QStringLiteral("--latency"), QStringLiteral("-s"), script.fileName(),
                                   QStringLiteral("-H"), QStringLiteral("x-gavrello-device-id: bench"),
                                   QStringLiteral("-H"), QStringLiteral("x-gavrello-token: ") + bench.token,
                                   QStringLiteral("https://127.0.0.1:%1/thumbnails_batch").arg(link.apiPort())});

    // The same two requests, built directly so they can be dispatched without sockets.
    HttpRequest oneThumbnail;
    oneThumbnail.target = QStringLiteral("/thumbnail?id=%1").arg(id).toUtf8();
    HttpRequest batchOf500;
    batchOf500.target = QByteArrayLiteral("/thumbnails_batch");
    batchOf500.body = QByteArray::fromStdString(ids.dump());
    // Uses 2000 rounds for the single thumbnail and 50 for the batch; each call returns a
    // per-request average.
    const double singleHandler = handlerMs(link.dispatcher(), oneThumbnail, 2000);
    const double batchHandler = handlerMs(link.dispatcher(), batchOf500, 50);

    std::printf("handlers alone (no sockets): /thumbnail %.3f ms, thumbnails_batch of %d ids %.2f ms\n",
                singleHandler, kBatchIds, batchHandler);
    // The printed batch size is computed from the thumbnail size and the id count, not read from
    // an answer.
    std::printf("thumbnail: %d bytes; batch answer: %d bytes\n"
                "/thumbnail cache hit (loopback HTTP): avg %s, p50 %s, p99 %s, %.0f requests/s\n"
                "thumbnails_batch, %d ids (HTTPS): avg %s, p50 %s, p99 %s, %.1f requests/s\n",
                int(thumbnail.size()), int((thumbnail.size() + 24) * kBatchIds), qPrintable(single.average),
                qPrintable(single.p50), qPrintable(single.p99), single.requestsPerSecond, kBatchIds,
                qPrintable(batch.average), qPrintable(batch.p50), qPrintable(batch.p99), batch.requestsPerSecond);
    // Exit status 0 needs every worker thumbnail made and a rate from both wrk runs. Neither
    // ffmpeg's count nor the speed-up target affects it.
    return race.workerMade == photoCount && single.requestsPerSecond > 0 && batch.requestsPerSecond > 0 ? 0 : 1;
}
