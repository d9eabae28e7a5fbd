#pragma once

#include "platform/drivesource.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace gavrello {

class AppState;
class DriveDialogs;
struct Volume;

// How a drive came to be checked.
enum class Connection {
    AtStartup, // it was there when the program started
    Reconnect, // it was plugged in while the program runs
};

// What registering a volume sets off.
enum class AfterRegistration {
    ScanOrBackup, // a scan, or for a backup volume the backup countdown
    CallerScans,  // nothing: the caller scans the volume itself at once
};

// A volume about to be registered.
struct VolumeRegistration {
    QString id;
    QString label;
    QString rootPath;
    std::optional<QString> scanFrom;
    QString serialNumber;
    QString type;
    qint64 totalSize = 0;
    qint64 freeSize = 0;
    bool ignored = false;
    bool isBackup = false;
    std::optional<QString> backupPath;
};

// The drives the catalogue knows, as volumes: a drive that appears is looked up by its serial
// number, refreshed when known and asked about when new; reconnected drives start their scans
// and backups. A drive is asked about at most once at a time.
class VolumeRegistry {
public:
    explicit VolumeRegistry(AppState& state);
    ~VolumeRegistry();

    QCoro::Task<> checkAndRegisterVolume(Drive drive, Connection connection);

    // Inserts the volume, or, when a volume with its serial number exists, gives that one the
    // chosen role (it keeps its id, label and copies). Returns the id of the volume that holds
    // the registration.
    QCoro::Task<QString> registerVolume(VolumeRegistration registration, AfterRegistration after);

    // False when a question about this serial number is already pending.
    bool claimQuestion(const QString& serialNumber);
    void releaseQuestion(const QString& serialNumber);
    bool isQuestionPending(const QString& serialNumber) const { return m_pendingQuestions.contains(serialNumber); }

    DriveDialogs& dialogs() { return *m_dialogs; }

    // A fresh volume id (a random UUID).
    static QString newVolumeId();

private:
    QCoro::Task<> refreshKnownVolume(Volume volume, Drive drive, Connection connection);
    QCoro::Task<QString> giveRoleToExisting(Volume existing, VolumeRegistration registration);
    QCoro::Task<> askAboutSystemDrive(Drive drive);
    QCoro::Task<> askAboutNewDrive(Drive drive);
    QCoro::Task<> askAboutReconnectedDrive(Volume volume, Drive drive);

    AppState& m_state;
    QSet<QString> m_pendingQuestions;
    std::unique_ptr<DriveDialogs> m_dialogs;
};

} // namespace gavrello
