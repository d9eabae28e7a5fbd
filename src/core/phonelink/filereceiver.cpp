/*
 * Receives uploaded files from the phone on the event loop, sending base64 decoding, disk writes
 * and hashing to the worker pool through runOffLoop and catalogue queries through the database's
 * run. A whole upload is decoded, checked against its target path and the chat-media rule, looked
 * up by name and size, and then either gives its hash to the existing row or is stored, handed to
 * the app state and recorded. A chunked upload decides on chunk 0 whether to skip, remembers that
 * in m_skippedChunkIds until its last chunk, and on the last one completes the temporary file and
 * records it. Each successful record refreshes the follow-up's pins.
 */
#include "phonelink/filereceiver.h"

#include "app/appstate.h"
#include "app/detachedtask.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "indexing/quickhash.h"
#include "indexing/whatsapprules.h"
#include "phonelink/offloop.h"
#include "phonelink/syncfollowup.h"
#include "phonelink/uploadcatalogue.h"
#include "phonelink/uploadstorage.h"
#include "platform/platform.h"

#include <QDateTime>

namespace gavrello {

namespace {

QByteArray okAnswer()
{
    return QByteArrayLiteral(R"({"status":"ok"})");
}

// Echoes the chunk index, e.g. chunk 3 gives {"status":"ok","chunk":3}; ordered_json keeps status
// first.
QByteArray chunkAnswer(qint64 index)
{
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["status"] = "ok";
    answer["chunk"] = index;
    return QByteArray::fromStdString(answer.dump());
}

// The phone's texts in a log line: a control character could forge a line of its own.
QString printable(QString text)
{
    // C0 controls and DEL are replaced, e.g. a name "a\nb" logs as "a?b"; every other code point
    // passes unchanged.
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    }
    return text;
}

// Refused when there is no target path or the chat-media rule matches; the folder is passed as
// both the rule's second and third argument.
bool isRefused(const UploadedFile& file, const std::optional<QString>& target)
{
    return !target || WhatsAppRules::isWhatsAppFile(file.name, file.folder, file.folder);
}

// What keeps a chunked upload's chunks out once its first one was skipped: its identity hash.
// Chunks may come without one; those are told apart by where they would be stored, so that
// one skipped upload never swallows the chunks of every other upload without a hash.
QString skipKey(const UploadedFile& file, const std::optional<QString>& target)
{
    if (!file.id.isEmpty())
        return file.id;
    // Without a hash or a target (a refused name), the raw name is the key.
    return target.value_or(file.name);
}

void logRefusal(const UploadedFile& file, const std::optional<QString>& target, const char* what)
{
    // With a target the refusal can only come from the chat-media rule; without one, the name or
    // folder gave no target path.
    const QString reason = target ? QStringLiteral("da app esterna") : QStringLiteral("con nome o cartella non validi");
    logPrint(QStringLiteral("GAVRELLO PC: rifiuto %1 %2: %3 (%4)")
                 .arg(QLatin1String(what), reason, printable(file.name), printable(file.folder)));
}

// Not coroutines: what the work captures is captured outside any coroutine frame.
QCoro::Task<QByteArray> decodeOffLoop(QThreadPool& workers, Base64Text base64)
{
    // The base64 text is moved into the work, not copied.
    return runOffLoop(workers, [base64 = std::move(base64)] { return decodeBase64(base64.text); });
}

QCoro::Task<QString> storeWholeOffLoop(QThreadPool& workers, QString target, QByteArray bytes, qint64 createdAt)
{
    return runOffLoop(workers, [target, bytes = std::move(bytes), createdAt] {
        // Returns the path actually written, which the caller compares with target.
        return UploadStorage::storeWhole(target, bytes, createdAt);
    });
}

QCoro::Task<> writeChunkOffLoop(QThreadPool& workers, QString temporary, qint64 size, qint64 offset,
                                Base64Text base64)
{
    return runOffLoop(workers, [temporary, size, offset, base64 = std::move(base64)]() mutable {
        const QByteArray bytes = decodeBase64(base64.text);
        base64 = {}; // the chunk is in memory once, not twice, while it is written
        UploadStorage::writeChunk(temporary, size, offset, bytes);
    });
}

// Where a completed chunked upload ended up, and the hash it is recorded under.
struct Completed {
    QString path;
    QString hash;
};

// The phone names the content by its identity hash; without one it is computed here, so two
// unnamed uploads never pass for one content.
QCoro::Task<Completed> completeOffLoop(QThreadPool& workers, QString target, qint64 size, qint64 createdAt, QString id)
{
    return runOffLoop(workers, [target, size, createdAt, id] {
        const QString path =
            UploadStorage::completeChunked(UploadStorage::temporaryPathFor(target), target, size, createdAt);
        // quickHash reads the completed file at path, so it can only run after completeChunked.
        return Completed{path, id.isEmpty() ? quickHash(path, size) : id};
    });
}

qint64 now()
{
    // Milliseconds since the epoch, stamped on each recorded upload.
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// m_destination is built from the platform's folders, which targetPath resolves against.
FileReceiver::FileReceiver(AppState& state, QThreadPool& workers, SyncFollowUp& followUp)
    : m_state(state)
    , m_workers(workers)
    , m_followUp(followUp)
    , m_destination(state.platform().folders)
{
}

QCoro::Task<QByteArray> FileReceiver::sendFile(UploadRequest request)
{
    // The body is parsed before anything is decoded; a malformed body throws here and the
    // connection ends without an answer.
    const UploadedFile file = UploadedFile::from(request.body, UploadedFile::Id::Required);
    QCoro::Task<QByteArray> decoding = decodeOffLoop(m_workers, request.takeBytes());
    QByteArray bytes = co_await std::move(decoding);
    const std::optional<QString> target = m_destination.targetPath(file);
    // A refused file is still acknowledged and counted, so the phone moves on.
    if (isRefused(file, target)) {
        logRefusal(file, target, "file");
    } else {
        QCoro::Task<> storing = storeWhole(file, request.deviceId, *target, std::move(bytes));
        co_await std::move(storing);
    }
    // Counted whether the file was stored, refused, already known or dropped on a database error.
    countReceived();
    co_return okAnswer();
}

QCoro::Task<> FileReceiver::storeWhole(UploadedFile file, QString deviceId, QString target, QByteArray bytes)
{
    // Row id of a catalogue file with the same name and size, if any.
    std::optional<qint64> known;
    try {
        // The lookup and positionNamesakes share one database call; positionNamesakes runs whether
        // or not a match is found.
        QCoro::Task<std::optional<qint64>> lookup = m_state.db().run([file](SqlConnection& c) {
            const std::optional<qint64> id = UploadCatalogue::fileWithNameAndSize(c, file.name, file.size);
            UploadCatalogue::positionNamesakes(c, file);
            return id;
        });
        known = co_await std::move(lookup);
        if (known) {
            // The PC has it under another identity hash: the phone's becomes the file's.
            QCoro::Task<> takeOver = m_state.db().run(
                [id = *known, hash = file.id](SqlConnection& c) { UploadCatalogue::takeOverHash(c, id, hash); });
            co_await std::move(takeOver);
            logPrint(QStringLiteral("File già presente (hash aggiornato): %1 hash=%2").arg(file.name, file.id.left(8)));
            // Pins are refreshed for a known file only when the upload carries a position.
            if (file.hasPosition())
                m_followUp.refreshPins();
        }
    } catch (const std::exception& e) {
        // A database failure here drops the upload: nothing is written, and sendFile still answers
        // ok.
        logPrint(QStringLiteral("Errore DB: %1").arg(QString::fromUtf8(e.what())));
        co_return;
    }
    if (known)
        co_return;

    logPrint(QStringLiteral("Salvo file: %1 (%2 bytes)").arg(target).arg(bytes.size()));
    QCoro::Task<QString> storing = storeWholeOffLoop(m_workers, target, std::move(bytes), file.createdAt);
    const QString stored = co_await std::move(storing);
    logPrint(QStringLiteral("File salvato!"));
    // Another path means the target was taken; that path is the one handed over and recorded.
    if (stored != target)
        logPrint(QStringLiteral("Al suo posto c'è un altro file: salvato come %1").arg(stored));
    // Handed over before recording, so a failed record still leaves the file on disk and passed
    // on.
    handOver(stored);
    try {
        // A whole upload is recorded under the phone's own hash.
        StoredUpload upload{file, file.id, deviceId, stored, now()};
        QCoro::Task<> recording = record(std::move(upload));
        co_await std::move(recording);
        logPrint(QStringLiteral("Inserito: %1 hash=%2").arg(file.name, file.id.left(8)));
    } catch (const std::exception& e) {
        logPrint(QStringLiteral("Errore DB: %1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<QByteArray> FileReceiver::sendFileChunk(UploadRequest request)
{
    // Chunks may come without a hash, which is why skipKey falls back to the target path.
    const UploadedFile file = UploadedFile::from(request.body, UploadedFile::Id::Optional);
    const ChunkPosition chunk = ChunkPosition::from(request.body);
    const std::optional<QString> target = m_destination.targetPath(file);
    const bool refused = isRefused(file, target);
    const QString key = skipKey(file, target);
    // Skipping is decided only on chunk 0: e.g. chunks 0 to 4 skipped at 0 have 1 to 4
    // acknowledged unwritten, and chunk 4, the last, clears the key.
    if (chunk.index == 0 && refused) {
        logRefusal(file, target, "chunk");
        m_skippedChunkIds.insert(key);
    } else if (chunk.index == 0) {
        // Matched by name and size only; unlike a whole upload, a known chunked upload does not
        // hand its hash to the existing row.
        QCoro::Task<bool> lookup = isKnown(file);
        if (co_await std::move(lookup)) {
            logPrint(QStringLiteral("Chunk skip (già presente): %1").arg(file.name));
            m_skippedChunkIds.insert(key);
        }
    }
    // A refused name is never written, whichever of its chunks comes first.
    if (refused || m_skippedChunkIds.contains(key)) {
        // Clearing the key on the last chunk lets a later upload with the same key be judged
        // afresh.
        if (chunk.isLast())
            m_skippedChunkIds.remove(key);
        co_return chunkAnswer(chunk.index);
    }

    // The chunk goes to the target's temporary file at its offset, with the declared size, or 0
    // when absent.
    QCoro::Task<> writing = writeChunkOffLoop(m_workers, UploadStorage::temporaryPathFor(*target), file.size.value_or(0),
                                              chunk.offset(), request.takeBytes());
    co_await std::move(writing);
    logPrint(QStringLiteral("Chunk %1/%2: %3").arg(chunk.index).arg(chunk.total - 1).arg(file.name));
    // Completion runs in the request that carries the last chunk, whose answer waits until the
    // file is completed and recorded.
    if (chunk.isLast()) {
        QCoro::Task<> completing = completeChunked(file, request.deviceId, *target);
        co_await std::move(completing);
    }
    co_return chunkAnswer(chunk.index);
}

QCoro::Task<bool> FileReceiver::isKnown(UploadedFile file)
{
    QCoro::Task<std::optional<qint64>> lookup =
        m_state.db().run([name = file.name, size = file.size.value_or(0)](SqlConnection& c) {
            return UploadCatalogue::fileWithNameAndSize(c, name, size);
        });
    const std::optional<qint64> known = co_await std::move(lookup);
    co_return known.has_value();
}

QCoro::Task<> FileReceiver::completeChunked(UploadedFile file, QString deviceId, QString target)
{
    QCoro::Task<Completed> completing =
        completeOffLoop(m_workers, target, file.size.value_or(0), file.createdAt, file.id);
    const Completed completed = co_await std::move(completing);
    if (completed.path != target)
        logPrint(QStringLiteral("Al suo posto c'è un altro file: salvato come %1").arg(completed.path));
    handOver(completed.path);
    // Counted once per completed chunked upload; skipped chunked uploads are never counted, unlike
    // refused whole ones.
    countReceived();
    try {
        // completed.hash is the phone's id or, when it sent none, the computed quickHash.
        StoredUpload upload{file, completed.hash, deviceId, completed.path, now()};
        QCoro::Task<> recording = record(std::move(upload));
        co_await std::move(recording);
        logPrint(QStringLiteral("Completato: %1").arg(file.name));
    } catch (const std::exception& e) {
        logPrint(QStringLiteral("Errore DB chunk: %1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> FileReceiver::record(StoredUpload upload)
{
    // The upload is captured by copy; a throw from the record skips the pin refresh and reaches
    // the caller.
    QCoro::Task<> recording =
        m_state.db().run([upload](SqlConnection& c) { UploadCatalogue::recordStoredFile(c, upload); });
    co_await std::move(recording);
    m_followUp.refreshPins();
}

void FileReceiver::handOver(const QString& storedPath)
{
    // After disposal the stored file is neither processed nor noted.
    if (m_state.isDisposed())
        return;
    // The processing task goes to startDetached instead of being awaited here.
    startDetached(m_state.processCreatedFile(storedPath));
    m_state.noteFileStored();
}

void FileReceiver::countReceived()
{
    if (!m_state.isDisposed())
        m_state.noteFileReceived();
}

} // namespace gavrello
