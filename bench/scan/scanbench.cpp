// Generates a library of small JPEGs with EXIF (plus a few movies) in nested folders and
// reports, as medians over several runs on a warm cache: new files indexed per second by a
// first scan, the time of a second scan of the unchanged library, and exiftool reading the
// same 10,000 files in the same run.
//
//   gavrello_bench_scan [runs] [10k|100k]   (needs ffmpeg and exiftool; ~2 GB in $TMPDIR)
// A size limits the run to that library (and leaves exiftool out unless it is 10k).

#include "app/appstate.h"
#include "catalogue/appdatabase.h"
#include "catalogue/schema.h"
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

// Builds a synthetic photo library on disk and times the catalogue's scan of it, through an
// AppState wired to a test platform and scripted prompts. main makes one template JPEG,
// generateLibrary copies it with a distinct suffix into nested folders, and report drives Bench.
// In each run, Bench empties the catalogue, scans every file as new and checks the recorded count.
// It then rescans the unchanged tree several times. The 10k library is reported without the path
// index and then with it, and its scan rate is compared with exiftool's over the same folder.
// kVolumeId ties the volume that resetCatalogue inserts to the one each scan names.
const QString kVolumeId = QStringLiteral("b0b0b0b0-0000-4000-8000-000000000001");
constexpr int kFilesPerFolder = 100;
constexpr int kMovies = 5;

// Takes the samples by value, so sorting leaves the caller's vector alone. With an even count it
// returns the upper middle (4 values give index 2). It needs at least one value, which main's
// minimum of 1 run ensures.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Waits with no time limit. Standard output is discarded while errors reach the terminal, so a
// tool's complaints stay visible. Success means the process finished and returned exit code 0.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

// A small photo as a camera would leave it: date and position in its EXIF.
QByteArray templateJpeg(const QString& folder)
{
    const QString path = folder + "/template.jpg";
    // Writes one 320x240 frame of ffmpeg's test pattern at quality 3; exiftool then writes the
    // date and GPS tags into that file in place.
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", "-q:v", "3", path});
    run("exiftool", {"-q", "-overwrite_original", "-DateTimeOriginal=2023:05:14 10:15:00", "-GPSLatitude=45.5",
                     "-GPSLatitudeRef=N", "-GPSLongitude=9.25", "-GPSLongitudeRef=E", path});
    // The whole template is kept in memory, so generateLibrary writes it out for each file without
    // reading it again.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// `count` distinct JPEGs (bytes after the end-of-image marker tell them apart) in folders of 100
// nested two deep, and a few movies.
void generateLibrary(const QString& root, int count, const QByteArray& jpeg)
{
    for (int i = 0; i < count; ++i) {
        // File i goes to root/(i/1000)/(i/100). For example, i = 12345 lands in root/12/123, so
        // each leaf folder holds 100 files and each top folder holds ten leaves.
        const QString folder = QStringLiteral("%1/%2/%3").arg(root).arg(i / (kFilesPerFolder * 10)).arg(i / kFilesPerFolder);
        // The leaf folder changes exactly at multiples of kFilesPerFolder, so it only needs
        // creating on the first file of each hundred.
        if (i % kFilesPerFolder == 0)
            QDir().mkpath(folder);
        // Names are zero-padded to six digits, e.g. IMG_000042.jpg.
        QFile file(QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
        file.open(QIODevice::WriteOnly);
        file.write(jpeg);
        // Sixteen trailing digits, e.g. 0000000000000042 for i = 42, make each file's content
        // different. main prints the file size as the template's size plus these 16 bytes.
        file.write(QByteArray::number(i).rightJustified(16, '0'));
    }
    // All the movies, each a 2 s clip with a creation time, go into root/0. They count toward the
    // files + kMovies total that report expects.
    for (int i = 0; i < kMovies; ++i)
        run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:d=2", "-metadata",
                       "creation_time=2021-06-01T12:00:00Z", QStringLiteral("%1/0/MOV_%2.mp4").arg(root).arg(i)});
}

class Bench {
public:
    // The pending-deletions table is created once here; resetCatalogue creates it again after each
    // wipe.
    Bench() { await(m_state.db().run([](SqlConnection& c) { createPendingDeletions(c); })); }

    // Deletes copies, files and volumes, then re-registers the single bench volume with root "/",
    // so that scanVolumeFiles finds it under kVolumeId.
    void resetCatalogue(bool withPathIndex)
    {
        await(m_state.db().execute("DELETE FROM file_copies"));
        await(m_state.db().execute("DELETE FROM mapped_files"));
        await(m_state.db().execute("DELETE FROM volumes"));
        Volume volume;
        volume.id = kVolumeId;
        volume.label = "Bench";
        volume.type = "removable";
        volume.rootPath = "/";
        await(m_state.db().insertVolume(volume));
        await(m_state.db().run([](SqlConnection& c) { createPendingDeletions(c); }));
        // When withPathIndex is false, the index is dropped so the timing shows the scan without
        // it.
        if (!withPathIndex)
            await(m_state.db().execute("DROP INDEX IF EXISTS file_copies_path"));
    }

    double scanSeconds(const QString& root)
    {
        QElapsedTimer timer;
        timer.start();
        // Forced urgency, no daily limit, new files only. On an empty catalogue every file is new;
        // on a repeat call none is, and that repeat is what the rescan timing measures.
        await(m_state.scanVolumeFiles(kVolumeId, root, "removable",
                                      {ScanUrgency::Forced, DailyLimit::Ignore, ScanMode::NewFilesOnly}));
        // Fractional seconds, e.g. 2,500,000,000 ns gives 2.5 s.
        return timer.nsecsElapsed() / 1e9;
    }

    qint64 recorded()
    {
        // COUNT(*) returns exactly one row, so front() and the dereference of its count have a
        // value.
        return *await(m_state.db().select("SELECT COUNT(*) AS n FROM file_copies")).front().integer(u"n");
    }

private:
    test::TestPlatform m_platform;
    test::ScriptedPrompts m_prompts;
    // Members are built in declaration order, so the platform and prompts that the state refers to
    // exist before it and are destroyed after it.
    AppState m_state{m_platform.platform, m_prompts, nullptr};
};

void report(Bench& bench, const QString& root, int files, int runs, bool withPathIndex)
{
    std::vector<double> firstScan;
    std::vector<double> rescan;
    // Each timed first scan starts from an empty catalogue. A count other than files + kMovies is
    // reported on stderr, but that run's time is still kept.
    for (int r = 0; r < runs; ++r) {
        bench.resetCatalogue(withPathIndex);
        firstScan.push_back(bench.scanSeconds(root));
        if (bench.recorded() != files + kMovies)
            std::fprintf(stderr, "recorded %lld of %d files\n", bench.recorded(), files + kMovies);
    }
    // Rescans run after the last first scan, so they see a fully catalogued, unchanged library.
    for (int r = 0; r < runs; ++r)
        rescan.push_back(bench.scanSeconds(root));
    const double first = median(firstScan);
    std::printf("%7d files, %s index on file_copies(path): first scan %.2f s = %.0f new files/s; "
                "unchanged rescan %.3f s (medians of %d)\n",
                files, withPathIndex ? "with   " : "without", first, (files + kMovies) / first, median(rescan), runs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric or non-positive argument gives 1 run; with no argument there are 3.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir work(QDir::tempPath() + "/gavrello-bench-XXXXXX");
    // The catalogue, preferences and checkpoints of the bench stay in its own folder.
    for (const char* variable : {"HOME", "TMPDIR"})
        qputenv(variable, QFile::encodeName(work.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.path() + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.path() + "/.local/share"));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gavrello-bench"));

    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // With no second argument both libraries run; "10k" or "100k" picks one of them; any other
    // text runs neither.
    const bool small10k = only.isEmpty() || only == "10k";
    const bool large100k = only.isEmpty() || only == "100k";
    const QByteArray jpeg = templateJpeg(work.path());
    std::printf("library: JPEGs of %lld bytes with EXIF date and position, %d per folder, plus %d movies\n",
                qint64(jpeg.size()) + 16, kFilesPerFolder, kMovies);
    const QString small = work.path() + "/library10k";
    const QString large = work.path() + "/library100k";
    // One Bench, and so one catalogue, serves every report; resetCatalogue empties it before each
    // first scan.
    Bench bench;
    if (large100k) {
        generateLibrary(large, 100'000, jpeg);
        report(bench, large, 100'000, runs, true);
    }
    if (!small10k)
        return 0;
    generateLibrary(small, 10'000, jpeg);
    // The same 10k library is measured twice: first with the index dropped, then with
    // withPathIndex true.
    report(bench, small, 10'000, runs, false);
    report(bench, small, 10'000, runs, true);

    QElapsedTimer timer;
    timer.start();
    // exiftool reads only the three tags, recursively, over the whole 10k folder. Its JSON output
    // goes to the null device through run.
    run("exiftool", {"-q", "-r", "-json", "-DateTimeOriginal", "-GPSLatitude", "-GPSLongitude", small});
    const double exiftoolSecs = timer.nsecsElapsed() / 1e9;
    const double exiftoolRate = (10'000 + kMovies) / exiftoolSecs;
    // A single fresh first scan with the index gives the comparison figure, not a median.
    bench.resetCatalogue(true);
    // The printed ratio is ours over exiftool's rate, e.g. 4000 against 500 files/s prints 8.0x.
    const double ours = (10'000 + kMovies) / bench.scanSeconds(small);
    std::printf("exiftool -r -json on the 10,000: %.1f s = %.0f files/s; the scan: %.0f files/s = %.1fx exiftool\n",
                exiftoolSecs, exiftoolRate, ours, ours / exiftoolRate);
    std::fflush(stdout);
    return 0;
}
