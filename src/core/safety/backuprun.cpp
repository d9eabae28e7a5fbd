/*
 * Runs one backup to one volume as a coroutine on the Qt loop, with the file work done on the
 * backup pool. run checks that the volume's drive is really connected and logs copy counts. It
 * then selects the items, and copyAll alternates worker steps: copyChunk copies a slice of items,
 * flushChunk syncs the drive, and takeOutcomes records the copies in the database. The static
 * worker functions see only the CopyJob; its shared pointers keep the items, stop flag and folder
 * set alive across threads.
 */
#include "safety/backuprun.h"

#include "app/appstate.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "indexing/quickhash.h"
#include "platform/drivesource.h"
#include "platform/platform.h"
#include "platform/standardfolders.h"
#include "safety/backupdestination.h"
#include "safety/backuppool.h"
#include "safety/filecopy.h"
#include "util/paths.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>

namespace gavrello {

namespace {

constexpr int kLogEvery = 100;
// "name (1).ext" … "name (999).ext": past that, something is wrong with the folder.
constexpr int kMaxNumberedNames = 999;

// True when path is root or lies below it by whole components, and "/" contains every absolute
// path. For example, "/media/usb/backup" is below "/media/usb", but "/media/usb2/backup" is not.
bool isAtOrBelow(const QString& path, const QString& root)
{
    if (root == QLatin1String("/"))
        return path.startsWith(root);
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// Renders a census column for the log: SQL NULL as the word null, text as it is, otherwise the
// integer value, with 0 when it is neither.
QString textOrNull(const SqlRow& row, QStringView column)
{
    const SqlValue& value = row.value(column);
    if (value.isNull())
        return QStringLiteral("null");
    if (const std::optional<QString> text = value.toText())
        return *text;
    return QString::number(value.toInteger().value_or(0));
}

} // namespace

// What the worker functions get instead of the run: copies of the settings plus shared pointers,
// so every chunk uses the same items, stop flag and folder cache.
struct BackupRun::CopyJob {
    std::shared_ptr<const std::vector<Item>> items;
    QString backupPath;
    QString profile;
    BackupChunking chunking;
    std::shared_ptr<std::atomic_bool> stop;
    // Folders known to exist on the drive; only the copying thread touches it.
    std::shared_ptr<QSet<QString>> folders;
};

// The result of one item. Recorded carries the copy's new path, Failed the error text, Missing
// nothing; index points back into the items.
struct BackupRun::Outcome {
    enum class Kind { Recorded, Missing, Failed };
    Kind kind = Kind::Failed;
    size_t index = 0;
    QString destination;
    QString error;
};

// One copying slice. next is the first item not yet tried; stopped means the slice ended on the
// stop flag, not on its time or file limit.
struct BackupRun::Chunk {
    std::vector<Outcome> outcomes;
    size_t next = 0;
    bool stopped = false;
};

struct BackupRun::Recorded {
    qint64 mappedFileId = 0;
    QString path;
};

BackupRun::BackupRun(AppState& state, QString volumeId, QString backupPath, BackupChunking chunking)
    : m_state(state)
    , m_volumeId(std::move(volumeId))
    , m_backupPath(std::move(backupPath))
    , m_chunking(chunking)
{
}

QCoro::Task<> BackupRun::run()
{
    logPrint(QStringLiteral("Avvio backup su volume %1 (%2)").arg(m_volumeId, m_backupPath));
    // A stop request left over from an earlier run would otherwise end this one at its first
    // chunk.
    m_state.setCancelBackup(false);
    const bool connected = co_await volumeIsConnected();
    if (!connected) {
        logPrint(QStringLiteral("Backup annullato: disco di backup non collegato (%1)").arg(m_backupPath));
        co_return;
    }
    co_await logCensus();
    std::vector<Item> selected = co_await selectItems();
    const auto items = std::make_shared<const std::vector<Item>>(std::move(selected));
    logPrint(QStringLiteral("File da copiare su volume: %1").arg(items->size()));
    if (!m_state.isDisposed()) {
        m_state.setIsBackingUp(true);
        m_state.setBackupTotal(int(items->size()));
        m_state.setBackupDone(0);
    }
    // On an exception the busy flag is cleared before rethrowing, so the state does not stay in
    // backing-up.
    try {
        co_await copyAll(items);
    } catch (...) {
        if (!m_state.isDisposed())
            m_state.setIsBackingUp(false);
        throw;
    }
    logPrint(QStringLiteral("Backup completato: %1 copiati, %2 errori").arg(m_done).arg(m_errors));
    if (m_state.isDisposed())
        co_return;
    m_state.setIsBackingUp(false);
    co_await m_state.refreshPinsFromDb();
}

QCoro::Task<bool> BackupRun::volumeIsConnected()
{
    // A backup folder on a drive that is not plugged in may still be a path that can be
    // written (an empty mount point): the copies would land on another disk and count as safe.
    const SqlParams byId{m_volumeId};
    const std::optional<Volume> volume = co_await m_state.db().volumeWhere(QStringLiteral("id = ?"), byId);
    // Without a recorded serial number the drive check is skipped, and only the folder's existence
    // counts.
    const QString serial = volume ? volume->serialNumber.value_or(QString()) : QString();
    if (!serial.isEmpty()) {
        const DriveSource* source = &m_state.platform().drives;
        QFuture<std::vector<Drive>> listing = QtConcurrent::run(&backupPool(), [source] { return source->listDrives(); });
        const std::vector<Drive> drives = co_await listing;
        // The folder must lie on a drive that has the volume's serial number. A drive with that
        // serial but mounted elsewhere does not count.
        const bool onTheDrive = std::any_of(drives.begin(), drives.end(), [&](const Drive& drive) {
            return drive.serialNumber == serial && isAtOrBelow(m_backupPath, drive.rootPath);
        });
        if (!onTheDrive)
            co_return false;
    }
    co_return QFileInfo(m_backupPath).isDir();
}

QCoro::Task<> BackupRun::logCensus()
{
    const SqlRows rows = co_await m_state.db().select(QStringLiteral(
        "SELECT fc.volume_id, fc.status, COUNT(*) as cnt FROM file_copies fc GROUP BY fc.volume_id, fc.status"));
    for (const SqlRow& row : rows)
        logPrint(QStringLiteral("volume_id=%1 status=%2 cnt=%3")
                     .arg(textOrNull(row, u"volume_id"), textOrNull(row, u"status"), textOrNull(row, u"cnt")));
}

QCoro::Task<std::vector<BackupRun::Item>> BackupRun::selectItems()
{
    // Picks each PC copy with status ok or local, passing queries::pcPathFilter, whose file has no
    // row at all on this volume yet, in any status. A file with two PC copies gives two rows,
    // because DISTINCT covers the path too.
    const QString sql = QStringLiteral(
                            "SELECT DISTINCT mf.hash, mf.name, mf.size, mf.media_type, fc.path, fc.mapped_file_id "
                            "FROM file_copies fc JOIN mapped_files mf ON mf.id = fc.mapped_file_id "
                            "WHERE fc.status IN (?, ?) AND %1 AND NOT EXISTS (SELECT 1 FROM file_copies oc "
                            "WHERE oc.mapped_file_id = fc.mapped_file_id AND oc.volume_id = ?)")
                            .arg(queries::pcPathFilter(QStringLiteral("fc")));
    SqlParams params{queries::kStatusOk, queries::kStatusLocal, m_volumeId};
    const SqlRows rows = co_await m_state.db().select(sql, std::move(params));
    std::vector<Item> items;
    items.reserve(rows.size());
    for (const SqlRow& row : rows)
        items.push_back({row.text(u"hash").value_or(QString()), row.text(u"name").value_or(QString()),
                         row.integer(u"size"), row.text(u"media_type").value_or(QString()),
                         row.text(u"path").value_or(QString()), row.integer(u"mapped_file_id").value_or(0)});
    co_return items;
}

bool BackupRun::stopRequested() const
{
    return m_state.cancelBackup() || m_state.isDisposed();
}

QCoro::Task<> BackupRun::copyAll(std::shared_ptr<const std::vector<Item>> items)
{
    if (items->empty())
        co_return;
    auto stop = std::make_shared<std::atomic_bool>(false);
    // The copying thread hears of a stop request at once, and stops after the file in hand.
    AppState* state = &m_state;
    // The listener runs on the loop thread and only sets the atomic flag, which the worker reads
    // before each file.
    const QMetaObject::Connection listener =
        QObject::connect(state, &AppState::cancelBackupChanged, state, [state, stop] {
            if (state->cancelBackup())
                stop->store(true);
        });
    const CopyJob job{items, m_backupPath, m_state.platform().folders.home(), m_chunking, stop,
                      std::make_shared<QSet<QString>>()};
    QFuture<Chunk> copying = QtConcurrent::run(&backupPool(), &BackupRun::copyChunk, job, size_t(0));
    for (;;) {
        Chunk chunk = co_await copying;
        if (stopRequested())
            stop->store(true);
        // For example, with 5000 quick items and 2000 files per chunk, chunks end at 2000, 4000
        // and 5000, and only the last is finished. A stop that comes after the last chunk's
        // copying still counts as finished.
        const bool finished = !chunk.stopped && chunk.next >= items->size();
        const bool stopped = !finished && (chunk.stopped || stop->load());
        // The next chunk copies while this one is flushed and recorded: the drive writes back
        // one chunk while the next is read.
        if (!finished && !stopped)
            copying = QtConcurrent::run(&backupPool(), &BackupRun::copyChunk, job, chunk.next);
        // The loop records each chunk's outcomes before it awaits the next copying chunk, so
        // chunks are recorded in item order.
        QFuture<Chunk> flushing = QtConcurrent::run(&backupPool(), &BackupRun::flushChunk, job, std::move(chunk));
        Chunk flushed = co_await flushing;
        co_await takeOutcomes(std::move(flushed), items);
        // A stopped run still flushes and records what its last chunk copied before it leaves.
        if (stopped) {
            logPrint(QStringLiteral("Backup interrotto dall'utente"));
            break;
        }
        if (finished)
            break;
    }
    QObject::disconnect(listener);
}

BackupRun::Chunk BackupRun::copyChunk(const CopyJob& job, size_t from)
{
    Chunk chunk;
    QElapsedTimer clock;
    clock.start();
    size_t index = from;
    // The flag is checked only before an item, so the file in hand is always finished.
    while (index < job.items->size()) {
        if (job.stop->load()) {
            chunk.stopped = true;
            break;
        }
        chunk.outcomes.push_back(copyItem(job, index));
        ++index;
        // A chunk closes after at least one item, once it has run 250 ms or holds 2000 outcomes
        // with the default chunking.
        if (clock.elapsed() >= job.chunking.milliseconds || chunk.outcomes.size() >= job.chunking.files)
            break;
    }
    chunk.next = index;
    return chunk;
}

BackupRun::Chunk BackupRun::flushChunk(const CopyJob& job, Chunk chunk)
{
    // Nothing counts as backed up before it is on the drive itself.
    const bool anyRecorded = std::any_of(chunk.outcomes.begin(), chunk.outcomes.end(),
                                         [](const Outcome& outcome) { return outcome.kind == Outcome::Kind::Recorded; });
    if (anyRecorded) {
        try {
            // One sync covers the whole chunk. If it throws, every Recorded outcome turns Failed
            // with the sync's message; Missing and Failed outcomes stay as they are.
            FileCopy::syncFilesystem(job.backupPath);
        } catch (const std::exception& e) {
            for (Outcome& outcome : chunk.outcomes) {
                if (outcome.kind == Outcome::Kind::Recorded)
                    outcome = {Outcome::Kind::Failed, outcome.index, {}, QString::fromUtf8(e.what())};
            }
        }
    }
    return chunk;
}

namespace {

// Whether `path` holds the content: same size and same identity hash.
bool holdsContent(const QString& path, const BackupRun::Item& item)
{
    struct stat info;
    // Only a regular file can hold the content; a folder or a missing path at that name gives
    // false.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // The size check comes first and needs no reading. With no catalogued size, only the hash
    // decides.
    if (item.size && *item.size != qint64(info.st_size))
        return false;
    try {
        return quickHash(path, qint64(info.st_size)) == item.hash;
    } catch (const ReadError&) {
        // What cannot be read cannot be vouched for.
        return false;
    }
}

} // namespace

BackupRun::Outcome BackupRun::copyItem(const CopyJob& job, size_t index)
{
    const Item& item = (*job.items)[index];
    try {
        struct stat info;
        // Only a source that is gone counts as Missing; any other stat failure goes on to the copy
        // attempt.
        if (::stat(QFile::encodeName(item.path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
            return {Outcome::Kind::Missing, index, {}, {}};

        const QString destination =
            BackupDestination::of(item.path, item.name, item.mediaType, job.backupPath, job.profile);
        const QString folder = destination.left(destination.lastIndexOf(QLatin1Char('/')));
        // A failed mkpath fails just this item. A folder made once is not checked again in this
        // run.
        if (!job.folders->contains(folder)) {
            if (!QDir().mkpath(folder))
                throw Error(QStringLiteral("impossibile creare la cartella %1").arg(folder));
            job.folders->insert(folder);
        }
        // A file already at the destination is this content only if its bytes say so;
        // another content there (a namesake, a stale file) leaves it alone and takes the next
        // free name.
        for (int n = 0; n <= kMaxNumberedNames; ++n) {
            const QString candidate = n == 0 ? destination : BackupDestination::numbered(destination, n);
            // Either the copy lands on a free name, or the name holds a file with the same size
            // and hash, which is recorded as the copy. Any other file there moves on to the next
            // number, up to "name (999).ext".
            if (FileCopy::copyNoReplace(item.path, candidate) == FileCopy::Result::Copied || holdsContent(candidate, item))
                return {Outcome::Kind::Recorded, index, candidate, {}};
        }
        throw Error(QStringLiteral("nessun nome libero accanto a %1").arg(destination));
    } catch (const std::exception& e) {
        // An exception from this item becomes its Failed outcome instead of ending the chunk.
        return {Outcome::Kind::Failed, index, {}, QString::fromUtf8(e.what())};
    }
}

QCoro::Task<> BackupRun::takeOutcomes(Chunk chunk, std::shared_ptr<const std::vector<Item>> items)
{
    std::vector<Recorded> recorded;
    for (const Outcome& outcome : chunk.outcomes) {
        const Item& item = (*items)[outcome.index];
        switch (outcome.kind) {
        // Missing sources are logged but count as neither done nor errors.
        case Outcome::Kind::Missing:
            logPrint(QStringLiteral("BACKUP: sorgente non trovata, skip — %1 (%2)").arg(item.name, item.path));
            break;
        case Outcome::Kind::Failed:
            logPrint(QStringLiteral("Errore copia: ") + outcome.error);
            ++m_errors;
            break;
        case Outcome::Kind::Recorded:
            recorded.push_back({item.mappedFileId, outcome.destination});
            break;
        }
    }
    // Copies not recorded now are found on the drive and recorded by the next run.
    if (recorded.empty() || m_state.isDisposed())
        co_return;
    co_await record(std::move(recorded));
}

QCoro::Task<> BackupRun::record(std::vector<Recorded> copies)
{
    const qint64 syncedAt = QDateTime::currentMSecsSinceEpoch();
    const QString volumeId = m_volumeId;
    const auto insert = [volumeId, syncedAt](SqlConnection& connection, const Recorded& copy) {
        queries::insertVolumeCopy(connection, copy.mappedFileId,
                                  {volumeId, copy.path, paths::parentFolderName(copy.path).toString(),
                                   queries::kStatusOk, syncedAt});
    };
    try {
        // All rows of the chunk go in one transaction, and progress advances by the whole batch
        // only once it completes.
        QCoro::Task<> all = m_state.db().transaction([copies, insert](SqlConnection& connection) {
            for (const Recorded& copy : copies)
                insert(connection, copy);
        });
        co_await std::move(all);
        countDone(int(copies.size()));
        co_return;
    } catch (const std::exception&) {
        // One by one, to tell the failing rows from the others.
    }
    // In the fallback each row runs on its own. A failing row adds one error, and the rest still
    // count as done.
    for (const Recorded& copy : copies) {
        try {
            QCoro::Task<> one = m_state.db().run([copy, insert](SqlConnection& connection) { insert(connection, copy); });
            co_await std::move(one);
            countDone(1);
        } catch (const std::exception& e) {
            logPrint(QStringLiteral("Errore copia: ") + QString::fromUtf8(e.what()));
            ++m_errors;
        }
    }
}

void BackupRun::countDone(int recorded)
{
    // Counting one at a time still logs a multiple of 100 reached inside a batch: going from 1990
    // to 2010 logs at 2000.
    for (int i = 0; i < recorded; ++i) {
        ++m_done;
        if (m_done % kLogEvery == 0)
            logPrint(QStringLiteral("Backup: %1 file copiati").arg(m_done));
    }
    if (!m_state.isDisposed())
        m_state.setBackupDone(m_done);
}

} // namespace gavrello
