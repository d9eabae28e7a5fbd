// A backup of 10,000 small catalogued files to a backup volume that is a plain folder, against
// `cp -r` of the same tree in the same run. Both start from a warm cache and write to the same
// filesystem; the backup also flushes each batch to the drive (a pulled-out stick must not lose
// what the catalogue calls safe), so `cp -r` is reported with and without a `sync` after it.
//
//   gavrello_bench_backup [runs=3] [files=10000]

#include "app/appstate.h"
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "support/awaittask.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace gavrello;
using test::await;

namespace {

const QString kVolumeId = QStringLiteral("b0b0b0b0-0000-4000-8000-0000000000bb");
// The same serial is given to the plugged drive and to the backup volume row in Bench.
const QString kSerial = QStringLiteral("BENCH-BACKUP");
constexpr int kFilesPerFolder = 100;
// Small photos: from 2 KiB to 62 KiB, 32 KiB on average.
constexpr int kMinBytes = 2 * 1024;
// File sizes fall from kMinBytes up to kMinBytes + kSpreadBytes - 1, that is 2048 to 63487 bytes.
constexpr int kSpreadBytes = 60 * 1024;

// Sorts a copy and takes the element at size/2: the middle of 3 runs, or the upper middle of an
// even count. main keeps the run count at least 1, so the vector is never empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Wall time of a child process in seconds, with its output forwarded to this terminal. A failure
// is reported on stderr, but its time is still returned.
double secondsOf(const QString& program, const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return timer.nsecsElapsed() / 1e9;
}

QString hashOf(int i)
{
    return QStringLiteral("%1").arg(i, 20, 16, QLatin1Char('0'));
}

// `count` distinct files in folders of 100 below `root`, catalogued with a copy on the PC.
void generateLibrary(AppDatabase& db, const QString& root, int count)
{
    // One shared pattern buffer of 63488 bytes, big enough for the largest file after its 16-byte
    // prefix.
    QByteArray bytes(kMinBytes + kSpreadBytes, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) % 251);
    std::vector<std::pair<QString, qint64>> files;
    for (int i = 0; i < count; ++i) {
        // The folder number is i / 100, and each folder is created when its first file comes up:
        // files 0-99 go in 0, 100-199 in 1.
        const QString folder = QStringLiteral("%1/%2").arg(root).arg(i / kFilesPerFolder);
        if (i % kFilesPerFolder == 0)
            QDir().mkpath(folder);
        const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i, 6, 10, QLatin1Char('0'));
        // i = 1 gives 2048 + 7919 = 9967 bytes; i = 10 gives 2048 + 79190 % 61440 = 19798.
        const qint64 size = kMinBytes + (qint64(i) * 7919) % kSpreadBytes;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // A 16-digit index opens each file, so no two files have the same content. Then size - 16
        // pattern bytes bring the file to `size`.
        file.write(QByteArray::number(i).rightJustified(16, '0'));
        file.write(bytes.constData(), size - 16);
        files.emplace_back(path, size);
    }
    // Catalogues all files in one transaction, each as a mapped file plus a local copy on the 'pc'
    // volume, under the hash hashOf gives.
    await(db.transaction([files](SqlConnection& c) {
        for (size_t i = 0; i < files.size(); ++i) {
            const QString hash = hashOf(int(i));
            queries::upsertMappedFile(c, {hash, QFileInfo(files[i].first).fileName(), files[i].second, 1, std::nullopt,
                                          std::nullopt, queries::kPhoto, QStringLiteral("pc")});
            queries::insertVolumeCopyByHash(c, hash, {QStringLiteral("pc"), files[i].first, QStringLiteral("Pictures"),
                                                      queries::kStatusLocal, 1});
        }
    }));
}

// Owns the app state for the run, with the removable drive plugged into the test platform and both
// volume rows, the PC and the backup, in the database.
class Bench {
public:
    explicit Bench(const QString& driveRoot)
        : m_driveRoot(driveRoot)
    {
        Drive drive;
        drive.rootPath = driveRoot;
        drive.type = QStringLiteral("removable");
        drive.serialNumber = kSerial;
        drive.volumeName = QStringLiteral("BACKUP");
        m_platform.drives.plug(drive);

        Volume pc;
        pc.id = QStringLiteral("pc");
        pc.label = QStringLiteral("PC");
        pc.type = QStringLiteral("internal");
        pc.rootPath = QStringLiteral("/");
        pc.scanFrom = m_platform.homePath();
        await(m_state.db().insertVolume(pc));
        Volume backup;
        backup.id = kVolumeId;
        backup.label = QStringLiteral("BACKUP (backup)");
        backup.type = drive.type;
        backup.rootPath = driveRoot;
        backup.serialNumber = kSerial;
        backup.scanFrom = backupPath();
        backup.isBackup = true;
        backup.backupPath = backupPath();
        await(m_state.db().insertVolume(backup));
    }

    QString pictures() const { return m_platform.homePath() + QStringLiteral("/Pictures"); }
    QString backupPath() const { return m_driveRoot + QStringLiteral("/Backup"); }
    AppDatabase& db() { return m_state.db(); }

    // A backup from scratch: nothing on the drive, no copy on the volume.
    double backupSeconds()
    {
        // Empties the backup folder and deletes the volume's copy rows, so each timed backup
        // starts with nothing on the drive and no copy recorded.
        QDir(backupPath()).removeRecursively();
        QDir().mkpath(backupPath());
        await(m_state.db().execute(QStringLiteral("DELETE FROM file_copies WHERE volume_id = '%1'").arg(kVolumeId)));
        QElapsedTimer timer;
        timer.start();
        await(m_state.backupToVolume(kVolumeId, backupPath()));
        return timer.nsecsElapsed() / 1e9;
    }

    // Number of copy rows on the backup volume; main compares it with the file count after each
    // backup.
    qint64 copiesOnVolume()
    {
        const SqlParams byVolume{kVolumeId};
        return *await(m_state.db().select(QStringLiteral("SELECT COUNT(*) AS n FROM file_copies WHERE volume_id = ?"),
                                          byVolume))
                    .front()
                    .integer(u"n");
    }

private:
    QString m_driveRoot;
    test::TestPlatform m_platform;
    test::ScriptedPrompts m_prompts;
    // Declared after m_platform and m_prompts, which it references, because members are
    // constructed in declaration order.
    AppState m_state{m_platform.platform, m_prompts, nullptr};
};

} // namespace

int main(int argc, char** argv)
{
    // Both counts are at least 1: zero or non-numeric arguments become 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10'000;
    QTemporaryDir work(QDir::tempPath() + "/gavrello-bench-XXXXXX");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gavrello-bench"));

    const QString driveRoot = work.filePath(QStringLiteral("drive"));
    QDir().mkpath(driveRoot);
    Bench bench(driveRoot);
    generateLibrary(bench.db(), bench.pictures(), files);
    std::printf("%d files of 2-62 KiB in folders of %d, under the profile; backup volume: a folder on the same "
                "filesystem\n",
                files, kFilesPerFolder);
    // A warm cache for every run alike.
    secondsOf(QStringLiteral("sh"),
              {QStringLiteral("-c"), QStringLiteral("find '%1' -type f -exec cat {} + > /dev/null").arg(bench.pictures())});

    const QString cpTarget = work.filePath(QStringLiteral("cp-target"));
    std::vector<double> backup;
    std::vector<double> cp;
    std::vector<double> cpSync;
    // Each timed step is preceded by a sync, so earlier writes are flushed before timing. The cp
    // target is removed before each copy.
    for (int r = 0; r < runs; ++r) {
        secondsOf(QStringLiteral("sync"), {});
        backup.push_back(bench.backupSeconds());
        if (bench.copiesOnVolume() != files)
            std::fprintf(stderr, "recorded %lld of %d copies\n", bench.copiesOnVolume(), files);

        QDir(cpTarget).removeRecursively();
        secondsOf(QStringLiteral("sync"), {});
        cp.push_back(secondsOf(QStringLiteral("cp"), {QStringLiteral("-r"), bench.pictures(), cpTarget}));
        QDir(cpTarget).removeRecursively();
        secondsOf(QStringLiteral("sync"), {});
        // The copy and its sync run in one shell, so the flush falls inside the timed interval.
        cpSync.push_back(secondsOf(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                          QStringLiteral("cp -r '%1' '%2' && sync").arg(bench.pictures(), cpTarget)}));
        QDir(cpTarget).removeRecursively();
    }
    // The printed ratios are backup time over cp time: 6.0 s against 2.0 s prints 3.00x.
    const double b = median(backup);
    const double c = median(cp);
    const double cs = median(cpSync);
    std::printf("backup   %.2f s = %6.0f files/s\n", b, files / b);
    std::printf("cp -r    %.2f s = %6.0f files/s  -> backup takes %.2fx the time of cp -r\n", c, files / c, b / c);
    std::printf("cp+sync  %.2f s = %6.0f files/s  -> backup takes %.2fx the time of cp -r; sync\n", cs, files / cs, b / cs);
    std::printf("(medians of %d runs)\n", runs);
    std::fflush(stdout);
    return 0;
}
