#pragma once

#include "app/logservice.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace gavrello::test {

// Makes a log service of its own the process log for its lifetime; lines() gives the messages
// written since, without their timestamps.
class LogCapture {
public:
    LogCapture()
    {
        m_log.init();
        m_log.installAsProcessLog();
    }
    ~LogCapture() { qInstallMessageHandler(nullptr); }

    QStringList lines() const
    {
        QFile file(*m_log.logPath());
        file.open(QIODevice::ReadOnly);
        QStringList messages;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            // "YYYY-MM-DD HH:MM:SS  message"
            if (line.size() > 21 && line.mid(19, 2) == QStringLiteral("  "))
                messages << line.mid(21);
        }
        return messages;
    }

    bool contains(const QString& message) const { return lines().contains(message); }
    bool containsStart(const QString& prefix) const
    {
        const QStringList all = lines();
        return std::any_of(all.begin(), all.end(), [&](const QString& line) { return line.startsWith(prefix); });
    }

private:
    QTemporaryDir m_dir;
    LogService m_log{m_dir.filePath(QStringLiteral("log"))};
};

} // namespace gavrello::test
