#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

class QProcess;

namespace gavrello {

// The client of gavrello-thumbworker, the long-lived process that makes image thumbnails.
// One worker serves every caller; requests go down its stdin, replies come back matched by
// destination path. The worker starts at the first request and again after it dies.
class ShellThumbnail : public QObject {
    Q_OBJECT

public:
    static constexpr int kThumbnailWidth = 200;
    static constexpr std::chrono::milliseconds kReplyTimeout{15000};

    // `workerProgram` is the worker's executable; `temporaryFolder` receives generateBytes' files.
    ShellThumbnail(QString workerProgram, QString temporaryFolder, QObject* parent = nullptr);
    ~ShellThumbnail() override;

    // The worker beside the running program.
    static QString defaultWorkerProgram();

    QCoro::Task<bool> ensureStarted();
    // Writes a thumbnail of the image `source` to `destination`. Paths holding a tab or a line
    // break cannot travel on the request line and fail at once.
    QCoro::Task<bool> generate(QString source, QString destination);
    // The thumbnail's JPEG bytes, made through a temporary file.
    QCoro::Task<std::optional<QByteArray>> generateBytes(QString source);

    void setReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }
    // Ends the worker; every waiting request fails at once.
    void stop();
    // The running worker's process id, 0 when none runs.
    qint64 workerProcessId() const;

private:
    class PendingReply;

    bool launch();
    void readReplies();
    void handleReply(const QByteArray& line);
    void onWorkerFinished(QProcess* worker);
    void failAllPending();
    void forgetPending(const QString& destination, PendingReply* reply);

    const QString m_workerProgram;
    const QString m_temporaryFolder;
    QPointer<QProcess> m_worker;
    // Requests waiting for a reply, by destination: two requests for one file share its reply.
    QHash<QString, QList<PendingReply*>> m_pending;
    quint64 m_temporaryCounter = 0;
    std::chrono::milliseconds m_replyTimeout = kReplyTimeout;
};

} // namespace gavrello
