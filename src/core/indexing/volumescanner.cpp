/*
 * Scans one volume: after the internal-drive gates (once a day, only when idle) it loads the paths
 * already catalogued and walks the roots, the listing running one chunk ahead on the pool. Known
 * paths are only counted; new ones are queued, then hashed and dated four at a time on the
 * indexing pool, and their items collect in m_batch. Past 500 items the batch is written in a
 * transaction while the next one fills, and the checkpoint records its last path. finish drains
 * what is queued and being written, writes the rest, clears the checkpoint, removes vanished
 * copies in a full scan and stamps lastScanned.
 */
#include "indexing/volumescanner.h"

#include "app/appstate.h"
#include "app/detachedtask.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "indexing/capturetime.h"
#include "indexing/directorywalker.h"
#include "indexing/filetypes.h"
#include "indexing/indexingpool.h"
#include "indexing/quickhash.h"
#include "platform/idlemonitor.h"
#include "platform/platform.h"
#include "platform/standardfolders.h"
#include "util/paths.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

using namespace std::chrono_literals;

namespace gavrello {

namespace {

const QString kInternal = QStringLiteral("internal");
// Twenty-four hours in milliseconds, compared against the volume's lastScanned stamp.
constexpr qint64 kDailyLimitMs = 24 * 60 * 60 * 1000;
constexpr auto kIdleThreshold = 5min;
// When four files are queued, awaitPending runs them side by side on the pool.
constexpr int kMaxFilesInFlight = 4;
constexpr size_t kBatchSize = 500;
// New files update the progress every 10th file, cached ones every 50th.
constexpr int kNewFilesPerUpdate = 10;
constexpr int kCachedFilesPerUpdate = 50;
// Paths handed over from the listing thread at a time.
constexpr int kListingChunk = 512;

// Size and modification time taken from a single stat call, the time in milliseconds since the
// epoch.
struct FileStat {
    qint64 size = 0;
    qint64 modifiedMs = 0;
};

FileStat statFile(const QString& path)
{
    struct stat info;
    // stat follows symbolic links, so a link reports its target's size and time; a failure throws
    // with the errno text.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        throw Error(QString::fromLocal8Bit(std::strerror(errno)));
    // Nanoseconds are truncated to milliseconds: tv_sec 1000 with tv_nsec 999999999 gives 1000999.
    return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000};
}

} // namespace

// The checkpoint's file path is fixed here from the temp folder and the volume id.
VolumeScanner::VolumeScanner(AppState& state, QString volumeId, QString scanRoot, QString volumeType,
                             ScanOptions options, Timings timings)
    : m_state(state)
    , m_volumeId(std::move(volumeId))
    , m_scanRoot(std::move(scanRoot))
    , m_volumeType(std::move(volumeType))
    , m_options(options)
    , m_timings(timings)
    , m_checkpoint(state.platform().folders.temp(), m_volumeId)
{
}

QStringList VolumeScanner::walkRoots(const QString& scanRoot, const QString& home, const QStringList& standardFolders)
{
    // An empty home never matches, so the root itself is walked.
    if (home.isEmpty() || paths::comparableFolder(home) != paths::comparableFolder(scanRoot))
        return {scanRoot};
    QStringList roots;
    for (const QString& folder : standardFolders) {
        // A folder listed twice, or one that is not a directory, is left out; the result can
        // therefore be empty.
        if (!roots.contains(folder) && QFileInfo(folder).isDir())
            roots << folder;
    }
    return roots;
}

QCoro::Task<> VolumeScanner::run()
{
    const SqlParams byId{m_volumeId};
    // The volume row may be absent; then no daily limit applies and copies get the non-backup
    // status.
    const std::optional<Volume> volume = co_await m_state.db().volumeWhere(QStringLiteral("id = ?"), byId);
    if (m_state.isDisposed())
        co_return;

    // Only the internal volume type is gated; Forced urgency skips the idle check but still obeys
    // the daily limit unless that is set to Ignore.
    if (m_volumeType == kInternal) {
        if (skipsInternalDrive(volume)) {
            logPrint(QStringLiteral("Disco interno già scansionato oggi, skip"));
            co_return;
        }
        if (m_options.urgency == ScanUrgency::WhenIdle) {
            const bool idle = co_await isSystemIdle();
            if (m_state.isDisposed())
                co_return;
            if (!idle) {
                logPrint(QStringLiteral("Sistema non idle, rimando scansione disco interno"));
                // The run ends here without touching the checkpoint or lastScanned; the retry
                // starts a fresh scan.
                scheduleRetry();
                co_return;
            }
        }
    }

    logPrint(QStringLiteral("[Scan] Avvio %1 da %2").arg(m_volumeId, m_scanRoot));
    // The label is set before the root is checked, so a missing root ends the run quietly without
    // stamping lastScanned.
    m_state.setScanVolumeLabel(paths::driveTag(m_scanRoot));
    if (!QFileInfo(m_scanRoot).isDir())
        co_return;

    co_await loadPathCache();
    if (m_state.isDisposed())
        co_return;

    std::optional<QString> resumeAfter;
    // A full scan ignores the checkpoint and walks everything from the top.
    if (m_options.mode != ScanMode::Full) {
        resumeAfter = m_checkpoint.lastPath();
        if (resumeAfter)
            logPrint(QStringLiteral("[Scan] Riprendo da checkpoint: %1").arg(*resumeAfter));
    }

    // Chosen once per scan from whether the volume is a backup; an unknown volume counts as not
    // one.
    m_copyStatus = queries::copyStatusFor(volume && volume->isBackup);
    // Becomes the syncedAt of every copy this scan writes.
    m_startTime = QDateTime::currentMSecsSinceEpoch();
    m_hostName = QSysInfo::machineHostName();

    const StandardFolders& folders = m_state.platform().folders;
    const QStringList standardFolders{folders.pictures(), folders.videos(), folders.music(), folders.documents()};
    QStringList roots = walkRoots(m_scanRoot, folders.home(), standardFolders);
    co_await walk(std::move(roots), std::move(resumeAfter));
    co_await finish();
}

bool VolumeScanner::skipsInternalDrive(const std::optional<Volume>& volume) const
{
    // Ignore, an unknown volume or one never scanned let the scan go ahead; otherwise a last scan
    // 23 hours ago skips, one 25 hours ago scans.
    if (m_options.dailyLimit == DailyLimit::Ignore || !volume || !volume->lastScanned)
        return false;
    return QDateTime::currentMSecsSinceEpoch() - *volume->lastScanned < kDailyLimitMs;
}

QCoro::Task<bool> VolumeScanner::isSystemIdle()
{
    // Only the monitor pointer goes to the pool; the answer is awaited back here.
    const IdleMonitor* monitor = &m_state.platform().idle;
    QFuture<std::optional<std::chrono::milliseconds>> query =
        QtConcurrent::run(&indexingPool(), [monitor] { return monitor->idleTime(); });
    const std::optional<std::chrono::milliseconds> idle = co_await query;
    // Not knowing counts as the user being there.
    co_return idle && *idle >= kIdleThreshold;
}

void VolumeScanner::scheduleRetry()
{
    AppState* state = &m_state;
    // The callback holds copies of the id, root and type and the state pointer, not this scanner;
    // with state as the timer's context, it is dropped if the state is destroyed first.
    QTimer::singleShot(m_timings.retryDelay, state, [state, id = m_volumeId, root = m_scanRoot, type = m_volumeType] {
        if (state->isDisposed() || state->isScanning() || state->isBackingUp())
            return;
        // The retry uses the default options (WhenIdle, Respect, NewFilesOnly), so a full request
        // comes back as an ordinary incremental scan.
        startDetached(state->scanVolumeFiles(id, root, type, ScanOptions{}));
    });
}

QCoro::Task<> VolumeScanner::loadPathCache()
{
    const SqlParams byVolume{m_volumeId};
    // Every path where this volume holds a copy of a mapped file; a null path is stored as an
    // empty string.
    const SqlRows rows = co_await m_state.db().select(
        QStringLiteral("SELECT fc.path, mf.size FROM file_copies fc JOIN mapped_files mf ON mf.id = fc.mapped_file_id "
                       "WHERE fc.volume_id = ?"),
        byVolume);
    m_pathCache.reserve(qsizetype(rows.size()));
    for (const SqlRow& row : rows)
        m_pathCache.insert(row.text(u"path").value_or(QString()));
    logPrint(QStringLiteral("[Scan] %1 path già in cache").arg(rows.size()));
}

bool VolumeScanner::stopRequested() const
{
    // Either a cancellation or disposal ends the walk; it is checked before every file.
    return m_state.cancelScan() || m_state.isDisposed();
}

void VolumeScanner::publishCount()
{
    if (!m_state.isDisposed())
        m_state.setScanFileCount(m_counter);
}

QCoro::Task<> VolumeScanner::walk(QStringList roots, std::optional<QString> resumeAfter)
{
    if (stopRequested())
        co_return;
    // The listing runs on a pool thread one chunk ahead of the files being processed here.
    const auto walker = std::make_shared<DirectoryWalker>(std::move(roots), m_state.skipWhatsapp());
    // The walker is shared with the pool task, so a listing still running when walk returns keeps
    // it alive.
    const auto listNext = [walker] {
        return QtConcurrent::run(&indexingPool(), [walker] { return walker->next(kListingChunk); });
    };
    QFuture<QStringList> nextChunk = listNext();
    while (true) {
        // An empty chunk means the listing is done; the next chunk is requested before this one is
        // processed, so listing and hashing overlap.
        const QStringList chunk = co_await nextChunk;
        if (chunk.isEmpty() || stopRequested())
            co_return;
        nextChunk = listNext();
        for (const QString& path : chunk) {
            if (stopRequested())
                co_return;
            // Paths are skipped up to and including the checkpoint path; if that path is not
            // listed again, every path of this walk is skipped.
            if (resumeAfter) {
                // Everything up to the last file written before the interruption is done.
                if (path == *resumeAfter)
                    resumeAfter.reset();
                continue;
            }
            // A full scan sends every file, known or not, through handleNewFile.
            if (m_options.mode != ScanMode::Full && m_pathCache.contains(path))
                countCachedFile(path);
            else
                co_await handleNewFile(path);
        }
    }
}

void VolumeScanner::countCachedFile(const QString& path)
{
    // Known paths are counted, never read: not even their size.
    m_seen.insert(path);
    // With the counter going from 49 to 50 the count is published; 51 to 99 are not.
    if (++m_counter % kCachedFilesPerUpdate == 0)
        publishCount();
}

QCoro::Task<> VolumeScanner::handleNewFile(QString path)
{
    FileStat stat;
    try {
        // A file that cannot be stat'ed is logged and skipped, without being counted.
        stat = statFile(path);
    } catch (const std::exception& e) {
        logPrint(QStringLiteral("[Scan] Errore %1: %2").arg(path, QString::fromUtf8(e.what())));
        co_return;
    }
    // Empty files count toward progress but are neither hashed nor recorded in m_seen.
    if (stat.size == 0) {
        ++m_counter;
        co_return;
    }

    QString name = paths::fileName(path).toString();
    QString folder = paths::parentFolderName(path).toString();
    // Checked before the counter rises, so files 0, 10, 20 and so on publish, with "folder/name"
    // as the detail.
    if (m_counter % kNewFilesPerUpdate == 0) {
        m_state.setScanFileCount(m_counter);
        m_state.setScanDetail(folder.isEmpty() ? name : folder + QLatin1Char('/') + name);
    }
    QString mediaType = FileTypes::mediaType(FileTypes::extensionOf(path));
    m_pending.append(NewFile{path, std::move(name), std::move(folder), std::move(mediaType), stat.size, stat.modifiedMs});
    // The queued files are awaited before this file is counted.
    if (m_pending.size() >= kMaxFilesInFlight)
        co_await awaitPending();
    ++m_counter;

    // The batch grows by up to four items per round and gains another round before the write, so a
    // written batch can hold a few more than 500 items.
    if (m_batch.size() >= kBatchSize) {
        co_await awaitPending();
        // One batch is written while the next one is hashed; batches go in order.
        co_await awaitWriting();
        // The write is kept in m_writing and awaited before the next flush or in finish, so one
        // transaction at a time is in flight.
        m_writing.emplace(flushBatch());
        publishCount();
    }
}

VolumeScanner::FileOutcome VolumeScanner::processFile(const NewFile& file)
{
    try {
        // A small file is read once, for its hash and its metadata alike.
        QByteArray input = readQuickHashInput(file.path, file.size);
        // Only an input that is the whole file, up to 128 KiB, is passed on for metadata; larger
        // files pass none.
        std::optional<QByteArray> wholeFile;
        if (file.size <= kQuickHashWholeFileLimit)
            wholeFile = input;
        QString hash = quickHashOf(std::move(input), file.size);
        const CaptureInfo capture = captureInfoOf(file.path, file.mediaType, file.modifiedMs,
                                                  QDateTime::currentMSecsSinceEpoch(), wholeFile);
        return {file.path,
                ScanItem{std::move(hash), file.name, file.path, file.folder, file.mediaType, file.size,
                         capture.createdAt, capture.lat, capture.lng},
                {}};
    } catch (const std::exception& e) {
        // Any exception becomes an outcome without an item, so the other files of the round still
        // complete.
        return {file.path, std::nullopt, QString::fromUtf8(e.what())};
    }
}

QCoro::Task<> VolumeScanner::awaitPending()
{
    if (m_pending.isEmpty())
        co_return;
    // The files waiting (at most four) are hashed and read side by side on the pool, and
    // awaited together; results come back in the order the files were listed, so a batch's
    // last item is the last file listed.
    const QFuture<FileOutcome> outcomes = QtConcurrent::mapped(&indexingPool(), m_pending, &processFile);
    m_pending.clear();
    // Awaited as a QFuture<void>; the results are read from outcomes once it is done.
    QFuture<void> done(outcomes);
    co_await done;
    for (const FileOutcome& outcome : outcomes.results()) {
        if (outcome.item) {
            m_batch.push_back(*outcome.item);
            m_seen.insert(outcome.path);
        } else {
            logPrint(QStringLiteral("[Scan] Errore %1: %2").arg(outcome.path, outcome.error));
        }
    }
}

QCoro::Task<> VolumeScanner::flushBatch()
{
    // Items hashed when a cancellation arrives are dropped, not written.
    if (m_batch.empty() || stopRequested())
        co_return;
    // Batches hold items in listing order, so this is the last file listed among them.
    const QString lastPath = m_batch.back().path;
    // Taken now, since m_counter keeps rising while the write is awaited.
    const int counter = m_counter;
    // The items go to the transaction; the next batch fills meanwhile.
    ScanBatch items;
    items.swap(m_batch);
    try {
        // The task is made apart from its co_await: g++ 12 destroys a capturing lambda twice when
        // it is a temporary of the awaited expression.
        QCoro::Task<> write = m_state.db().transaction(
            [items, volumeId = m_volumeId, status = m_copyStatus, syncedAt = m_startTime,
             host = m_hostName](SqlConnection& connection) {
                for (const ScanItem& item : items) {
                    queries::upsertMappedFile(connection, {item.hash, item.name, item.size, item.createdAt, item.lat,
                                                           item.lng, item.mediaType, host});
                    // The file at this path was replaced: its old content's copy goes.
                    connection.execute(QStringLiteral("DELETE FROM file_copies WHERE path = ? AND volume_id = ? AND "
                                                      "mapped_file_id != (SELECT id FROM mapped_files WHERE hash = ?)"),
                                       {item.path, volumeId, item.hash});
                    queries::insertVolumeCopyByHash(connection, item.hash,
                                                    {volumeId, item.path, item.folder, status, syncedAt});
                }
            });
        co_await std::move(write);
    } catch (const std::exception& e) {
        logPrint(QStringLiteral("[Scan] Errore batch: %1").arg(QString::fromUtf8(e.what())));
    }
    // Only once the batch is in the catalogue may a resumed scan skip its files.
    m_checkpoint.write(lastPath, counter);
}

QCoro::Task<> VolumeScanner::awaitWriting()
{
    if (!m_writing)
        co_return;
    // m_writing is emptied before the await, so a later awaitWriting with nothing in flight
    // returns at once.
    QCoro::Task<> writing = std::move(*m_writing);
    m_writing.reset();
    co_await std::move(writing);
}

QCoro::Task<> VolumeScanner::finish()
{
    // Queued files join the batch, the earlier write completes, then the remainder is written,
    // keeping batches in order.
    co_await awaitPending();
    co_await awaitWriting();
    co_await flushBatch();
    if (m_state.isDisposed())
        co_return;
    m_state.setScanFileCount(m_counter);
    m_state.setScanDetail(QString());
    // Reached after a cancellation too, so only a process that dies leaves a checkpoint behind.
    m_checkpoint.remove();

    // After a cancellation m_seen is incomplete, so no copies are removed.
    if (m_options.mode == ScanMode::Full && !m_state.cancelScan())
        co_await removeDeletedFiles();
    if (m_state.isDisposed())
        co_return;

    // lastScanned is stamped after a cancelled scan as well.
    const VolumeChanges scannedNow{{VolumeColumn::LastScanned, QDateTime::currentMSecsSinceEpoch()}};
    const SqlParams byId{m_volumeId};
    co_await m_state.db().updateVolumes(scannedNow, QStringLiteral("id = ?"), byId);
    logPrint(QStringLiteral("[%1] Scansione volume completata: %2 file")
                 .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                 .arg(m_counter));
}

QCoro::Task<> VolumeScanner::removeDeletedFiles()
{
    // A scan that saw no file at all removes nothing.
    if (m_seen.isEmpty())
        co_return;
    const SqlParams byVolume{m_volumeId};
    const SqlRows rows =
        co_await m_state.db().select(QStringLiteral("SELECT id, path FROM file_copies WHERE volume_id = ?"), byVolume);
    std::vector<std::pair<qint64, QString>> candidates;
    for (const SqlRow& row : rows) {
        const QString path = row.text(u"path").value_or(QString());
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        // Only copies with a supported extension are candidates; a path without a dot is tested
        // whole as its extension.
        if (!FileTypes::isSupported(dot < 0 ? QStringView(path) : QStringView(path).mid(dot + 1)) || m_seen.contains(path))
            continue;
        candidates.emplace_back(row.integer(u"id").value_or(0), path);
    }
    // Copies outside the walked folders are kept while their files exist.
    // Awaited from a named future: g++ 12 destroys the result of an awaited temporary twice.
    QFuture<std::vector<std::pair<qint64, QString>>> check =
        QtConcurrent::run(&indexingPool(), [candidates = std::move(candidates)] {
            std::vector<std::pair<qint64, QString>> gone;
            for (const auto& candidate : candidates) {
                if (!QFileInfo::exists(candidate.second))
                    gone.push_back(candidate);
            }
            return gone;
        });
    const std::vector<std::pair<qint64, QString>> vanished = co_await check;
    // Disposal is checked before the deleting transaction starts.
    if (vanished.empty() || m_state.isDisposed())
        co_return;
    QCoro::Task<> removal = m_state.db().transaction([vanished](SqlConnection& connection) {
        for (const auto& copy : vanished)
            connection.execute(QStringLiteral("DELETE FROM file_copies WHERE id = ?"), {copy.first});
    });
    co_await std::move(removal);
    for (const auto& copy : vanished)
        logPrint(QStringLiteral("Riga DB rimossa (file non trovato sul disco): %1").arg(copy.second));
    logPrint(QStringLiteral("Rimosse %1 copie cancellate dal volume %2").arg(vanished.size()).arg(m_volumeId));
    // Pins are reloaded from the catalogue after copies were removed.
    if (!m_state.isDisposed())
        co_await m_state.refreshPinsFromDb();
}

} // namespace gavrello
