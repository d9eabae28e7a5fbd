#pragma once

#include "phonelink/uploaddestination.h"
#include "phonelink/uploadrequest.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSet>

class QThreadPool;

namespace gavrello {

class AppState;
class SyncFollowUp;
struct StoredUpload;

// The two ways the phone sends a file over the upload channel: whole (`send_file`) or in
// numbered chunks written in place into a temporary file (`send_file_chunk`). A stored file is
// recorded in the catalogue, counted in the upload batch and handed to the folder watcher.
// Chat media, names that could lead outside the standard folders and files the catalogue
// already has are acknowledged and not stored.
class FileReceiver {
public:
    FileReceiver(AppState& state, QThreadPool& workers, SyncFollowUp& followUp);

    // Each returns the answer; an error (a malformed request, a file that cannot be written)
    // is thrown, and the connection then ends without one.
    QCoro::Task<QByteArray> sendFile(UploadRequest request);
    QCoro::Task<QByteArray> sendFileChunk(UploadRequest request);

    // Chunked uploads whose chunks are acknowledged and discarded until their last one: their
    // identity hashes, or their target paths when they came without one.
    const QSet<QString>& skippedChunkIds() const { return m_skippedChunkIds; }

private:
    QCoro::Task<> storeWhole(UploadedFile file, QString deviceId, QString target, QByteArray bytes);
    QCoro::Task<bool> isKnown(UploadedFile file);
    QCoro::Task<> completeChunked(UploadedFile file, QString deviceId, QString target);
    QCoro::Task<> record(StoredUpload upload);
    void handOver(const QString& storedPath);
    void countReceived();

    AppState& m_state;
    QThreadPool& m_workers;
    SyncFollowUp& m_followUp;
    const UploadDestination m_destination;
    QSet<QString> m_skippedChunkIds;
};

} // namespace gavrello
