#pragma once

#include <QMutex>
#include <QString>

#include <optional>

namespace gavrello {

class DesktopOpener;
class StandardFolders;
struct ErrorReport;

// The program's file logger: one line per diagnostic message, with a timestamp, in
// `gavrello.log`, rotated once per start when it has grown past 5 MiB.
class LogService {
public:
    static constexpr qint64 kRotateAboveBytes = 5 * 1024 * 1024;
    static constexpr int kTailLines = 150;

    // `folder` is where `gavrello.log` lives; see defaultFolder().
    explicit LogService(QString folder);
    ~LogService();
    LogService(const LogService&) = delete;
    LogService& operator=(const LogService&) = delete;

    static QString defaultFolder(const StandardFolders& folders);

    // Rotates, opens the log and appends the start header. Only the first call does anything;
    // failures go to the console and leave the service without a file, never to the caller.
    void init();

    // Appends "{local time}  {message}\n". Never fails: a line that cannot be written is lost.
    void write(const QString& message);

    std::optional<QString> logPath() const;

    // The last 150 lines joined with line feeds; empty when there is no readable log.
    QString tail() const;

    void openLogFolder(DesktopOpener& opener) const;

    // Makes this service the target of logPrint() and of Qt's messages.
    void installAsProcessLog();
    // Fatal signals and uncaught exceptions write their two lines here before the process dies.
    void installCrashHooks();

    // The two lines of an error nobody handled: "UNCAUGHT: …" then "STACK: …".
    void writeUncaught(const ErrorReport& report);
    // The two lines of an error reported by the user-interface framework.
    void writeFrameworkError(const QString& description, const QString& stack);

private:
    void rotateIfLarge(const QString& logFile) const;

    const QString m_folder;
    bool m_initialised = false;
    std::optional<QString> m_logPath;
    int m_fd = -1;
    mutable QMutex m_writeMutex;
};

// The single print function for diagnostic lines: the installed log service, else the console.
void logPrint(const QString& message);

// Reports an exception that reached the top of a task or of the program.
void logUncaught(std::exception_ptr error);

} // namespace gavrello
