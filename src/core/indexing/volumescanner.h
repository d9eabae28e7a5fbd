#pragma once

#include "indexing/scancheckpoint.h"
#include "indexing/scanitem.h"
#include "indexing/scanoptions.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace gavrello {

class AppState;
struct Volume;

// One scan of one volume: walks its scan root, hashes and dates every new supported file and
// records it with a copy on the volume, in batches of 500 per transaction. Incremental (known
// paths are counted, never read), resumable after a crash (the checkpoint), cancellable
// (AppState::cancelScan), gentle with the internal drive (once a day, only while the user is
// away). It publishes its progress on the state; callers set and clear isScanning.
class VolumeScanner {
public:
    struct Timings {
        std::chrono::milliseconds retryDelay{300'000};
    };

    VolumeScanner(AppState& state, QString volumeId, QString scanRoot, QString volumeType, ScanOptions options,
                  Timings timings);

    QCoro::Task<> run();

    // The folders a scan from `scanRoot` walks: the four standard folders that exist when the
    // root is the home folder (in any case, with or without a trailing separator), else the
    // root itself.
    static QStringList walkRoots(const QString& scanRoot, const QString& home, const QStringList& standardFolders);

private:
    // A new file waiting to be hashed and read, with what the listing thread already knows.
    struct NewFile {
        QString path;
        QString name;
        QString folder;
        QString mediaType;
        qint64 size = 0;
        qint64 modifiedMs = 0;
    };
    struct FileOutcome {
        QString path;
        std::optional<ScanItem> item;
        QString error;
    };
    static FileOutcome processFile(const NewFile& file);

    bool skipsInternalDrive(const std::optional<Volume>& volume) const;
    QCoro::Task<bool> isSystemIdle();
    void scheduleRetry();
    QCoro::Task<> loadPathCache();
    QCoro::Task<> walk(QStringList roots, std::optional<QString> resumeAfter);
    void countCachedFile(const QString& path);
    QCoro::Task<> handleNewFile(QString path);
    QCoro::Task<> awaitPending();
    QCoro::Task<> flushBatch();
    QCoro::Task<> awaitWriting();
    QCoro::Task<> removeDeletedFiles();
    QCoro::Task<> finish();
    bool stopRequested() const;
    void publishCount();

    AppState& m_state;
    const QString m_volumeId;
    const QString m_scanRoot;
    const QString m_volumeType;
    const ScanOptions m_options;
    const Timings m_timings;
    const ScanCheckpoint m_checkpoint;

    QSet<QString> m_pathCache;
    QSet<QString> m_seen;
    QString m_copyStatus;
    qint64 m_startTime = 0;
    QString m_hostName;
    ScanBatch m_batch;
    int m_counter = 0;
    QList<NewFile> m_pending;
    std::optional<QCoro::Task<>> m_writing;
};

} // namespace gavrello
