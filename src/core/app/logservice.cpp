/*
 * Writes timestamped diagnostic lines to a log file opened by raw descriptor in append mode, after
 * init() rotates an oversized log. write() serialises lines under a mutex. installAsProcessLog
 * publishes the service in an atomic global through which logPrint, logUncaught and Qt's messages
 * are routed, with stderr as the fallback when none is set. installCrashHooks hands the same
 * descriptor to the crash log, so it needs init() first or crashes go to stderr.
 */
#include "app/logservice.h"

#include "app/crashlog.h"
#include "platform/desktopopener.h"
#include "platform/standardfolders.h"
#include "util/error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace gavrello {

namespace {

const QString kLogFileName = QStringLiteral("gavrello.log");
const QString kOldLogFileName = QStringLiteral("gavrello.old.log");
constexpr qint64 kTailBlockBytes = 64 * 1024;

std::atomic<LogService*> g_processLog{nullptr};

QString headerTime()
{
    // ISO-8601 local time with microseconds, e.g. 2026-12-14T13:06:35.123456.
    const auto now = std::chrono::system_clock::now();
    // QDateTime takes only milliseconds, so the date and time come from micros / 1000 and the
    // six-digit fraction from micros % 1000000, e.g. ...123456 gives ".123456".
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.')
        + QStringLiteral("%1").arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

void writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // Loops on partial writes; an error or a zero-byte write drops the rest of the bytes.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

void qtMessageToLog(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        logPrint(message);
        break;
    case QtWarningMsg:
        logPrint(QStringLiteral("[Qt] ") + message);
        break;
    case QtCriticalMsg:
    // For QtFatalMsg Qt aborts after this handler returns, so the line is written first.
    case QtFatalMsg:
        logPrint(QStringLiteral("[Qt] ERRORE: ") + message);
        break;
    }
}

} // namespace

LogService::LogService(QString folder)
    : m_folder(std::move(folder))
{
}

LogService::~LogService()
{
    LogService* self = this;
    // Clears the global only if it still points at this service, leaving another installed one in
    // place.
    g_processLog.compare_exchange_strong(self, nullptr);
    if (m_fd >= 0)
        ::close(m_fd);
}

QString LogService::defaultFolder(const StandardFolders& folders)
{
    return folders.appSupport() + QStringLiteral("/gavrello");
}

void LogService::init()
{
    if (m_initialised)
        return;
    // Set before any step can fail, so a failed init is never retried and the service stays
    // without a file.
    m_initialised = true;

    if (!QDir().mkpath(m_folder)) {
        std::fprintf(stderr, "[gavr] LogService init error: cannot create %s\n", qPrintable(m_folder));
        return;
    }
    const QString logFile = m_folder + QLatin1Char('/') + kLogFileName;
    rotateIfLarge(logFile);

    // Recorded before the open, so tail() and openLogFolder() still use the path when opening
    // fails.
    m_logPath = logFile;
    const int fd = ::open(QFile::encodeName(logFile).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "[gavr] LogService init error: cannot open %s\n", qPrintable(logFile));
        return;
    }
    {
        QMutexLocker lock(&m_writeMutex);
        m_fd = fd;
    }
    writeAll(m_fd, QStringLiteral("=== Gavrello avviato %1 ===\n").arg(headerTime()).toUtf8());
}

void LogService::rotateIfLarge(const QString& logFile) const
{
    const QFileInfo current(logFile);
    if (!current.exists() || current.size() <= kRotateAboveBytes)
        return;
    const QString oldLog = m_folder + QLatin1Char('/') + kOldLogFileName;
    // The old log is removed first because QFile::rename does not overwrite an existing file; if
    // renaming still fails, logging continues into the oversized file.
    if (QFile::exists(oldLog))
        QFile::remove(oldLog);
    if (!QFile::rename(logFile, oldLog))
        std::fprintf(stderr, "[gavr] LogService init error: cannot rotate %s\n", qPrintable(logFile));
}

void LogService::write(const QString& message)
{
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        + QStringLiteral("  ") + message + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    // Formatting and encoding happen outside the lock, which covers only the write, so lines
    // written concurrently through write() do not interleave.
    QMutexLocker lock(&m_writeMutex);
    if (m_fd >= 0)
        writeAll(m_fd, bytes);
}

std::optional<QString> LogService::logPath() const
{
    return m_logPath;
}

QString LogService::tail() const
{
    if (!m_logPath)
        return {};
    QFile file(*m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};

    // Read backwards block by block until the block holds enough line feeds, so a log that
    // grew large during a long run costs no more than its end.
    const qint64 size = file.size();
    qint64 start = size;
    QByteArray text;
    while (start > 0) {
        // Each pass widens the window by one block and rereads to the end: for a 200 KiB log the
        // first read is the last 64 KiB, the next the last 128 KiB.
        start = std::max<qint64>(0, start - kTailBlockBytes);
        if (!file.seek(start))
            return {};
        text = file.read(size - start);
        // More than kTailLines line feeds leaves kTailLines complete lines even after the trailing
        // one is chopped and a partial first line is dropped.
        if (text.count('\n') > kTailLines)
            break;
    }
    if (text.endsWith('\n'))
        text.chop(1);
    QList<QByteArray> lines = text.split('\n');
    if (lines.size() > kTailLines)
        lines = lines.mid(lines.size() - kTailLines);
    // An empty log splits into one empty element, reported as empty.
    if (lines.size() == 1 && lines.first().isEmpty())
        return {};
    return QString::fromUtf8(lines.join('\n'));
}

void LogService::openLogFolder(DesktopOpener& opener) const
{
    if (m_logPath)
        opener.openFolder(QFileInfo(*m_logPath).absolutePath());
}

void LogService::installAsProcessLog()
{
    g_processLog.store(this);
    qInstallMessageHandler(qtMessageToLog);
}

void LogService::installCrashHooks()
{
    installCrashLog(m_fd);
}

void LogService::writeUncaught(const ErrorReport& report)
{
    write(QStringLiteral("UNCAUGHT: ") + report.message);
    write(QStringLiteral("STACK: ") + report.stackTrace);
}

void LogService::writeFrameworkError(const QString& description, const QString& stack)
{
    write(QStringLiteral("QML ERROR: ") + description);
    write(QStringLiteral("STACK: ") + stack);
}

void logPrint(const QString& message)
{
    // Without an installed service, lines go to stderr without a timestamp.
    if (LogService* log = g_processLog.load()) {
        log->write(message);
        return;
    }
    const QByteArray bytes = message.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

void logUncaught(std::exception_ptr error)
{
    const ErrorReport report = describeException(error);
    if (LogService* log = g_processLog.load()) {
        log->writeUncaught(report);
        return;
    }
    std::fprintf(stderr, "UNCAUGHT: %s\nSTACK: %s\n", qPrintable(report.message), qPrintable(report.stackTrace));
}

} // namespace gavrello
