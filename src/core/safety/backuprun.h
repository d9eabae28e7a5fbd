#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace gavrello {

class AppState;

// A backup's copies go in chunks: a chunk ends after this long or this many files, then its
// files are flushed to the drive and recorded while the next chunk copies. Progress shows once
// per chunk.
struct BackupChunking {
    qint64 milliseconds = 250;
    size_t files = 2000;
};

// One backup to one backup volume: every catalogued file with a copy on the PC and none yet on
// the volume is copied below the volume's backup folder and recorded there, so it turns safe.
// One file at a time, in the order the catalogue gives them; the user's stop request ends it
// after the file in hand. It publishes its progress on the state.
class BackupRun {
public:
    // A copy of a file to back up: the file and where its bytes are now.
    struct Item {
        QString hash;
        QString name;
        std::optional<qint64> size;
        QString mediaType;
        QString path;
        qint64 mappedFileId = 0;
    };

    BackupRun(AppState& state, QString volumeId, QString backupPath, BackupChunking chunking = {});

    QCoro::Task<> run();

private:
    struct CopyJob;
    struct Outcome;
    struct Chunk;
    struct Recorded;

    // Off the Qt loop: copies the items from `from` on for a short while, or until a stop.
    static Chunk copyChunk(const CopyJob& job, size_t from);
    // Off the Qt loop: puts what a chunk copied on the drive itself, while the next chunk copies.
    static Chunk flushChunk(const CopyJob& job, Chunk chunk);
    static Outcome copyItem(const CopyJob& job, size_t index);

    QCoro::Task<bool> volumeIsConnected();
    QCoro::Task<> logCensus();
    QCoro::Task<std::vector<Item>> selectItems();
    QCoro::Task<> copyAll(std::shared_ptr<const std::vector<Item>> items);
    QCoro::Task<> takeOutcomes(Chunk chunk, std::shared_ptr<const std::vector<Item>> items);
    QCoro::Task<> record(std::vector<Recorded> copies);
    void countDone(int recorded);
    bool stopRequested() const;

    AppState& m_state;
    const QString m_volumeId;
    const QString m_backupPath;
    const BackupChunking m_chunking;
    int m_done = 0;
    int m_errors = 0;
};

} // namespace gavrello
