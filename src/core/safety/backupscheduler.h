#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace gavrello {

class AppState;

// The automatic backup of a backup drive that was connected: a ten-second countdown banner the
// user may tap away, then a scan of the drive, its reconciliation and the backup.
class BackupScheduler : public QObject {
    Q_OBJECT

public:
    static constexpr int kCountdownSeconds = 10;

    explicit BackupScheduler(AppState& state);

    // Starts the countdown for this volume; a countdown already running for another is lost.
    void scheduleBackupScan(QString volumeId, QString scanFrom, QString type);
    // The banner was tapped: nothing more happens for this connection.
    void skip();
    bool isCounting() const { return m_timer.isActive(); }
    // Tests count faster than once a second.
    void setTickInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

private:
    void tick();
    QCoro::Task<> runSequence(QString volumeId, QString scanFrom, QString type);

    AppState& m_state;
    QTimer m_timer;
    QString m_volumeId;
    QString m_scanFrom;
    QString m_type;
};

} // namespace gavrello
