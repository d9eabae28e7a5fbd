#include "media/shellthumbnail.h"

#include "app/logservice.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace std::chrono_literals;

namespace gavrello {

namespace {
constexpr int kStartTimeoutMs = 5000;

// A tab or a line break inside a path would split the request line: the worker would read
// the rest of the name as a request of its own, with a destination chosen by whoever named
// the file.
bool fitsOnRequestLine(const QString& path)
{
    return !path.contains(QLatin1Char('\t')) && !path.contains(QLatin1Char('\n')) && !path.contains(QLatin1Char('\r'));
}
} // namespace

// A request waiting for its reply line.
class ShellThumbnail::PendingReply : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void done(bool ok);
};

ShellThumbnail::ShellThumbnail(QString workerProgram, QString temporaryFolder, QObject* parent)
    : QObject(parent)
    , m_workerProgram(std::move(workerProgram))
    , m_temporaryFolder(std::move(temporaryFolder))
{
}

ShellThumbnail::~ShellThumbnail()
{
    stop();
}

void ShellThumbnail::stop()
{
    if (QProcess* worker = m_worker) {
        m_worker = nullptr;
        worker->disconnect(this);
        // Closing its input ends the worker; it is not left behind.
        worker->closeWriteChannel();
        if (!worker->waitForFinished(2000))
            worker->kill();
        worker->waitForFinished(1000);
        delete worker;
    }
    failAllPending();
}

QString ShellThumbnail::defaultWorkerProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/gavrello-thumbworker");
}

qint64 ShellThumbnail::workerProcessId() const
{
    return m_worker ? m_worker->processId() : 0;
}

QCoro::Task<bool> ShellThumbnail::ensureStarted()
{
    // Starting completes before anyone else runs, so concurrent callers share one worker.
    co_return m_worker || launch();
}

bool ShellThumbnail::launch()
{
    auto* worker = new QProcess(this);
    worker->setProgram(m_workerProgram);
    worker->setProcessChannelMode(QProcess::SeparateChannels);
    worker->setStandardErrorFile(QProcess::nullDevice());
    connect(worker, &QProcess::readyReadStandardOutput, this, &ShellThumbnail::readReplies);
    connect(worker, &QProcess::finished, this, [this, worker] { onWorkerFinished(worker); });
    connect(worker, &QProcess::errorOccurred, this, [this, worker](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onWorkerFinished(worker);
    });
    worker->start();
    // A fork and exec: over in a moment, and a missing worker is known at once.
    if (!worker->waitForStarted(kStartTimeoutMs)) {
        logPrint(QStringLiteral("[ShellThumbnail] avvio del worker fallito: %1").arg(worker->errorString()));
        worker->disconnect(this);
        worker->deleteLater();
        return false;
    }
    m_worker = worker;
    return true;
}

void ShellThumbnail::onWorkerFinished(QProcess* worker)
{
    if (worker != m_worker)
        return;
    m_worker = nullptr;
    worker->disconnect(this);
    worker->deleteLater();
    failAllPending();
}

void ShellThumbnail::failAllPending()
{
    const QHash<QString, QList<PendingReply*>> pending = std::exchange(m_pending, {});
    for (const QList<PendingReply*>& replies : pending) {
        for (PendingReply* reply : replies)
            Q_EMIT reply->done(false);
    }
}

void ShellThumbnail::forgetPending(const QString& destination, PendingReply* reply)
{
    const auto found = m_pending.find(destination);
    if (found == m_pending.end())
        return;
    found->removeOne(reply);
    if (found->isEmpty())
        m_pending.erase(found);
}

void ShellThumbnail::readReplies()
{
    if (!m_worker)
        return;
    while (m_worker->canReadLine()) {
        QByteArray line = m_worker->readLine();
        line.chop(line.endsWith('\n') ? 1 : 0);
        handleReply(line);
        if (!m_worker)
            return;
    }
}

void ShellThumbnail::handleReply(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 2)
        return;
    const QString destination = QString::fromUtf8(fields[1]);
    const bool ok = fields[0] == "OK";
    if (fields[0] == "FAIL" && fields.size() >= 3)
        logPrint(QStringLiteral("[ShellThumbnail] FAIL: %1 path=%2")
                     .arg(QString::fromUtf8(fields[2]), QFileInfo(destination).fileName()));
    // None waiting: a late reply whose request already timed out, or a second reply for a
    // destination whose first one answered every request for it.
    const QList<PendingReply*> replies = m_pending.take(destination);
    for (PendingReply* reply : replies)
        Q_EMIT reply->done(ok);
}

QCoro::Task<bool> ShellThumbnail::generate(QString source, QString destination)
{
    if (!fitsOnRequestLine(source) || !fitsOnRequestLine(destination))
        co_return false;
    const bool running = co_await ensureStarted();
    if (!running || !m_worker)
        co_return false;

    PendingReply reply;
    m_pending[destination].append(&reply);
    const QByteArray request = source.toUtf8() + '\t' + destination.toUtf8() + '\t'
        + QByteArray::number(kThumbnailWidth) + '\n';
    if (m_worker->write(request) != request.size()) {
        forgetPending(destination, &reply);
        QProcess* worker = m_worker;
        onWorkerFinished(worker);
        worker->kill();
        co_return false;
    }

    const std::optional<bool> ok = co_await qCoro(&reply, &PendingReply::done, m_replyTimeout);
    if (!ok) {
        forgetPending(destination, &reply);
        logPrint(QStringLiteral("[ShellThumbnail] TIMEOUT %1").arg(destination));
        co_return false;
    }
    co_return *ok;
}

QCoro::Task<std::optional<QByteArray>> ShellThumbnail::generateBytes(QString source)
{
    const QString temporary =
        m_temporaryFolder + QStringLiteral("/gavrello_wic_%1.jpg").arg(m_temporaryCounter++);
    const bool made = co_await generate(source, temporary);
    if (!made)
        co_return std::nullopt;
    QFile file(temporary);
    std::optional<QByteArray> bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    file.remove();
    co_return bytes;
}

} // namespace gavrello

#include "shellthumbnail.moc"
