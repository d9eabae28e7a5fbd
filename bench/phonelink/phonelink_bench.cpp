// Requests per second of the phone API over real TLS on loopback: an authenticated `/stats`,
// and `/files` (the whole listing) over a catalogue of 100,000 copies. The load comes from wrk,
// with keep-alive connections, as a phone's HTTP client would hold them.
//
//   phonelink_bench [copies=100000] [seconds=10]

#include "benchlink.h"

#include "catalogue/appdatabase.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

using namespace gavrello;

namespace {

// Inserts `copies` files, each with one copy on the 'pc' volume, in a single transaction. Every
// copy row takes the id of the file just inserted through last_insert_rowid(), so the two inserts
// must stay in this order.
QCoro::Task<> fillCatalogue(AppDatabase& db, int copies)
{
    return db.transaction([copies](SqlConnection& connection) {
        connection.execute("INSERT INTO volumes (id, label, type, root_path) VALUES ('pc', 'PC', 'internal', '/home/u')");
        for (int i = 0; i < copies; ++i) {
            // i in hex, padded to 20 digits, so the hashes are unique and sort in the same order
            // as i.
            const QString hash = QStringLiteral("%1").arg(i, 20, 16, QLatin1Char('0'));
            connection.execute("INSERT INTO mapped_files (hash, name, size, media_type) VALUES (?, ?, ?, 'photo')",
                               {hash, QStringLiteral("IMG_%1.jpg").arg(i), qint64(1000 + i)});
            connection.execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, "
                               "synced_at) VALUES (last_insert_rowid(), 'pc', ?, 'Pictures', 'local', 'pc', 1)",
                               {QStringLiteral("/home/u/Pictures/IMG_%1.jpg").arg(i)});
        }
    });
}

// Runs wrk against `target` while the event loop serves it; returns its "Requests/sec".
double requestsPerSecond(quint16 port, const QString& target, const QString& deviceId, const QString& token,
                         int connections, int seconds)
{
    QProcess wrk;
    // Two wrk threads share `connections` keep-alive connections. The 30 s timeout lets slow
    // whole-listing answers complete.
    const QStringList arguments{QStringLiteral("-t2"),
                                QStringLiteral("-c%1").arg(connections),
                                QStringLiteral("-d%1s").arg(seconds),
                                QStringLiteral("--timeout"), QStringLiteral("30s"),
                                QStringLiteral("-H"), QStringLiteral("x-gavrello-device-id: ") + deviceId,
                                QStringLiteral("-H"), QStringLiteral("x-gavrello-token: ") + token,
                                QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(target)};
    // The loop runs instead of blocking because the server under test answers on this thread.
    // errorOccurred also quits it, so a missing wrk still ends the wait.
    QEventLoop loop;
    QObject::connect(&wrk, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&wrk, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    wrk.start(QStringLiteral("wrk"), arguments);
    loop.exec();
    const QString output = QString::fromUtf8(wrk.readAllStandardOutput());
    std::printf("%s\n", qPrintable(output));
    // Returns 0 when wrk printed no rate, which main treats as a failure.
    const auto match = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(output);
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults are 100,000 copies and 10 seconds per wrk run. atoi turns non-numeric arguments
    // into 0.
    const int copies = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gavrello"));
    bench::BenchLink bench;
    bench.wait(fillCatalogue(bench.state.db(), copies));
    // Started after the fill, then paired; bench.token authenticates every wrk request.
    bench.start();
    PhoneLink& link = *bench.link;
    const QString& token = bench.token;

    const double stats = requestsPerSecond(link.apiPort(), QStringLiteral("/stats"), QStringLiteral("bench"), token,
                                           16, seconds);
    // Requests of closed connections may still wait for the catalogue: let them drain first.
    while (link.openConnections() > 0)
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
    // Only two connections here, each asking for the whole listing of every copy.
    const double files = requestsPerSecond(link.apiPort(), QStringLiteral("/files"), QStringLiteral("bench"), token,
                                           2, seconds);
    std::printf("catalogue: %d copies\n/stats: %.1f requests/s (16 connections)\n"
                "/files: %.2f requests/s (2 connections, whole listing)\n",
                copies, stats, files);
    // Exit status 0 needs a positive rate from both runs.
    return stats > 0 && files > 0 ? 0 : 1;
}
