/*
 * Shows the questions asked when a drive is detected or comes back, and carries out each answer
 * through VolumeRegistry and AppState. Each dialog awaits prompts().ask, releases its question key
 * in the registry at once, then checks isDisposed before acting, since the application may have
 * been shut down while the question waited. New volumes the caller scans go through
 * scanRegistered, which sets and clears the scanning flag around a loop of forced scans. Known
 * volumes go through scanAndBackupVolume or backupOnlyVolume, which clear their flags whether the
 * work succeeds or throws.
 */
#include "volumes/drivedialogs.h"

#include "app/appstate.h"
#include "app/logservice.h"
#include "app/prompts.h"
#include "catalogue/volume.h"
#include "platform/platform.h"
#include "platform/standardfolders.h"
#include "util/paths.h"
#include "volumes/volumeregistry.h"

#include <QFileInfo>

#include <cmath>

namespace gavrello {

namespace {

constexpr double kBytesPerGigabyte = 1024.0 * 1024.0 * 1024.0;
// The scans started by an answer run now, whatever the drive and the time of the last scan.
constexpr ScanOptions kScanNow{ScanUrgency::Forced, DailyLimit::Ignore, ScanMode::NewFilesOnly};

// Answer keys.
const QString kSkip = QStringLiteral("skip");
const QString kScan = QStringLiteral("scan");
const QString kIgnore = QStringLiteral("ignore");
const QString kBackup = QStringLiteral("backup");
const QString kArchive = QStringLiteral("archive");
const QString kBackupOnly = QStringLiteral("backupOnly");
const QString kScanAndBackup = QStringLiteral("scanAndBackup");
const QString kOptions = QStringLiteral("options");

// %1 to %4 take the pictures, videos, music and documents paths, in standardFoldersOf's order.
const QString kSystemDriveText = QStringLiteral(
    "Vuoi scansionare le cartelle standard dell'utente?\n\n• %1\n• %2\n• %3\n• %4\n\n"
    "Se i tuoi file sono su un altro disco, scegli \"Salta\" e configura quel disco come archivio principale.");

// The standard folders the system-drive question offers, by the names their volumes carry.
struct StandardFolder {
    QString name;
    QString path;
};

// Exactly four entries, in the order that showSystemDriveQuestion indexes as 0 to 3; each name
// also ends the new volume's label and serial.
std::vector<StandardFolder> standardFoldersOf(const StandardFolders& folders)
{
    return {{QStringLiteral("Pictures"), folders.pictures()},
            {QStringLiteral("Videos"), folders.videos()},
            {QStringLiteral("Music"), folders.music()},
            {QStringLiteral("Documents"), folders.documents()}};
}

QString lastComponent(QString folder)
{
    // Trailing slashes are cut so "/media/disk/Foto/" names "Foto"; the size check keeps "/"
    // itself, whose name is then empty.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return paths::fileName(folder).toString();
}

} // namespace

DriveDialogs::DriveDialogs(AppState& state, VolumeRegistry& registry)
    : m_state(state)
    , m_registry(registry)
{
}

QString DriveDialogs::displayName(const QString& volumeName, const QString& rootPath)
{
    // A drive "Dati" at "/media/dati" shows as "Dati (/media/dati)".
    return volumeName.isEmpty() ? rootPath : QStringLiteral("%1 (%2)").arg(volumeName, rootPath);
}

qint64 DriveDialogs::gigabytes(qint64 bytes)
{
    // llround rounds halves away from zero: 1.5 GiB gives 2, 1.4 GiB gives 1.
    return qint64(std::llround(double(bytes) / kBytesPerGigabyte));
}

QCoro::Task<> DriveDialogs::showSystemDriveQuestion(Drive drive)
{
    const std::vector<StandardFolder> folders = standardFoldersOf(m_state.platform().folders);
    Question question;
    question.title = QStringLiteral("Disco %1 rilevato").arg(drive.rootPath);
    question.text = kSystemDriveText.arg(folders[0].path, folders[1].path, folders[2].path, folders[3].path);
    question.buttons = {{kSkip, QStringLiteral("Salta")}, {kScan, QStringLiteral("Scansiona"), ButtonStyle::Raised}};
    question.dismissible = false;
    const std::optional<QString> answer = co_await m_state.prompts().ask(std::move(question));
    // The key is released as soon as there is an answer, before any registration or scan below.
    m_registry.releaseQuestion(drive.serialNumber);
    // "Salta" registers nothing: the question comes back at the drive's next detection.
    if (answer != kScan || m_state.isDisposed())
        co_return;

    // Only standard folders that exist as directories are registered. Each becomes its own volume
    // on the same root, told apart by its serial: serial "ABC" gives "ABC-Pictures".
    std::vector<std::pair<QString, QString>> registered;
    for (const StandardFolder& folder : folders) {
        if (!QFileInfo(folder.path).isDir())
            continue;
        VolumeRegistration registration;
        registration.id = VolumeRegistry::newVolumeId();
        registration.label = drive.rootPath + QLatin1Char(' ') + folder.name;
        registration.rootPath = drive.rootPath;
        registration.scanFrom = folder.path;
        registration.serialNumber = drive.serialNumber + QLatin1Char('-') + folder.name;
        registration.type = drive.type;
        registration.totalSize = drive.totalSize;
        registration.freeSize = drive.freeSize;
        // CallerScans leaves scanning to this code, which scans all the new volumes together
        // afterwards.
        const QString id = co_await m_registry.registerVolume(std::move(registration), AfterRegistration::CallerScans);
        registered.emplace_back(id, folder.path);
    }
    if (!registered.empty() && !m_state.isDisposed())
        co_await scanRegistered(std::move(registered), drive.type);
}

QCoro::Task<> DriveDialogs::showDriveDialog(Drive drive)
{
    const QString name = displayName(drive.volumeName, drive.rootPath);
    Question question;
    question.title = QStringLiteral("Disco %1 rilevato").arg(name);
    question.text = QStringLiteral("%1 — %2 GB\n\nCome vuoi utilizzare questo disco?").arg(name).arg(gigabytes(drive.totalSize));
    question.buttons = {{kIgnore, QStringLiteral("Ignora")},
                        {kBackup, QStringLiteral("Copia di sicurezza")},
                        {kArchive, QStringLiteral("Archivio principale"), ButtonStyle::Raised}};
    question.dismissible = false;
    const std::optional<QString> answer = co_await m_state.prompts().ask(std::move(question));
    m_registry.releaseQuestion(drive.serialNumber);
    // No answer registers nothing.
    if (!answer || m_state.isDisposed())
        co_return;

    VolumeRegistration registration;
    registration.id = VolumeRegistry::newVolumeId();
    registration.rootPath = drive.rootPath;
    registration.serialNumber = drive.serialNumber;
    registration.type = drive.type;
    registration.totalSize = drive.totalSize;
    registration.freeSize = drive.freeSize;

    // An ignored drive is still registered, flagged as ignored with the whole root as scanFrom,
    // and ScanOrBackup hands any follow-up to the registry.
    if (*answer == kIgnore) {
        registration.label = name;
        registration.scanFrom = drive.rootPath;
        registration.ignored = true;
        co_await m_registry.registerVolume(std::move(registration), AfterRegistration::ScanOrBackup);
        co_return;
    }
    const bool backup = *answer == kBackup;
    const QString pickerTitle = backup ? QStringLiteral("Cartella per le copie di sicurezza")
                                       : QStringLiteral("Cartella dell'archivio principale");
    const std::optional<QString> folder = co_await m_state.prompts().pickFolder(pickerTitle, drive.rootPath);
    // A cancelled picker registers nothing: the drive is asked about again next time.
    if (!folder || m_state.isDisposed())
        co_return;
    registration.scanFrom = *folder;
    // A backup volume scans from and backs up to the same picked folder.
    if (backup) {
        registration.label = name + QStringLiteral(" (backup)");
        registration.isBackup = true;
        registration.backupPath = *folder;
        co_await m_registry.registerVolume(std::move(registration), AfterRegistration::ScanOrBackup);
        co_return;
    }
    // A main archive is labelled with the drive and the folder's last component, as in "Dati
    // (/media/dati) Foto", and is scanned here at once.
    registration.label = name + QLatin1Char(' ') + lastComponent(*folder);
    const QString id = co_await m_registry.registerVolume(std::move(registration), AfterRegistration::CallerScans);
    if (m_state.isDisposed())
        co_return;
    std::vector<std::pair<QString, QString>> registered{{id, *folder}};
    co_await scanRegistered(std::move(registered), drive.type);
}

QCoro::Task<> DriveDialogs::showReconnectDialog(Volume volume, QString rootPath, QString questionKey)
{
    Question question;
    question.title = QStringLiteral("%1 connesso").arg(volume.label);
    question.text = (volume.isBackup ? QStringLiteral("Questo disco è configurato come backup.")
                                     : QStringLiteral("Disco rimovibile riconnesso."))
        + QStringLiteral("\n\nIl dialog si chiuderà automaticamente in 5 secondi (solo backup).");
    if (volume.isBackup) {
        question.buttons.push_back({kBackupOnly, QStringLiteral("Solo backup"), ButtonStyle::Raised});
        question.buttons.push_back({kScanAndBackup, QStringLiteral("Scandisci e copia")});
    }
    question.buttons.push_back({kIgnore, QStringLiteral("Ignora")});
    question.buttons.push_back({kOptions, QStringLiteral("Opzioni...")});
    question.dismissible = false;
    // When the countdown ends the answer is kBackupOnly. A volume that is not a backup has no such
    // button, and backupOnlyVolume then returns without doing anything.
    question.countdown = Countdown{kReconnectSeconds, kBackupOnly, {}};
    const std::optional<QString> answer = co_await m_state.prompts().ask(std::move(question));
    // The caller's questionKey is released, not the serial, since that is the key under which this
    // question was claimed.
    m_registry.releaseQuestion(questionKey);
    if (!answer || m_state.isDisposed())
        co_return;

    if (*answer == kBackupOnly) {
        co_await backupOnlyVolume(std::move(volume));
    } else if (*answer == kScanAndBackup) {
        co_await scanAndBackupVolume(std::move(volume), std::move(rootPath));
    } else if (*answer == kOptions) {
        // "Opzioni" rebuilds a Drive from the stored row, with the label as its name and missing
        // sizes as 0, and shows the new-drive question only when the serial's question can be
        // claimed.
        Drive drive;
        drive.rootPath = rootPath;
        drive.type = volume.type;
        drive.serialNumber = volume.serialNumber.value_or(QString());
        drive.volumeName = volume.label;
        drive.totalSize = volume.totalSize.value_or(0);
        drive.freeSize = volume.freeSize.value_or(0);
        if (m_registry.claimQuestion(drive.serialNumber))
            co_await showDriveDialog(std::move(drive));
    }
    // "Ignora": the row stays as it is; the question comes again at the next plug-in.
}

QCoro::Task<> DriveDialogs::scanAndBackupVolume(Volume volume, QString rootPath)
{
    m_state.setIsScanning(true);
    // The file count restarts at zero for this scan's progress.
    m_state.setScanFileCount(0);
    // Clears both flags on success and on failure alike, unless the state has been disposed.
    const auto clearFlags = [this] {
        if (m_state.isDisposed())
            return;
        m_state.setIsScanning(false);
        m_state.setIsBackingUp(false);
    };
    try {
        // The default options: an internal drive keeps its once-a-day and idle rules.
        const ScanOptions automatic;
        // The scan starts from the root path seen now when the row stores no scanFrom.
        co_await m_state.scanVolumeFiles(volume.id, volume.scanFrom.value_or(rootPath), volume.type, automatic);
        // The backup follows only a finished scan, and only for a backup volume with a stored
        // path.
        if (volume.isBackup && volume.backupPath && !m_state.isDisposed())
            co_await m_state.backupToVolume(volume.id, *volume.backupPath);
    } catch (...) {
        clearFlags();
        throw;
    }
    clearFlags();
}

QCoro::Task<> DriveDialogs::backupOnlyVolume(Volume volume)
{
    // A volume without a backup role or path does nothing and leaves the flags untouched.
    if (!volume.isBackup || !volume.backupPath)
        co_return;
    try {
        co_await m_state.backupToVolume(volume.id, *volume.backupPath);
    } catch (...) {
        if (!m_state.isDisposed())
            m_state.setIsBackingUp(false);
        throw;
    }
    if (!m_state.isDisposed())
        m_state.setIsBackingUp(false);
}

// Each pair holds a new volume's id and the folder it is scanned from; kScanNow makes every scan
// run at once.
QCoro::Task<> DriveDialogs::scanRegistered(std::vector<std::pair<QString, QString>> idsAndRoots, QString type)
{
    m_state.setIsScanning(true);
    try {
        for (const auto& [id, root] : idsAndRoots) {
            // Disposal stops the loop between scans without touching the state again.
            if (m_state.isDisposed())
                co_return;
            co_await m_state.scanVolumeFiles(id, root, type, kScanNow);
        }
    } catch (...) {
        // A failed scan must not leave the scan button disabled for good.
        if (!m_state.isDisposed())
            m_state.setIsScanning(false);
        throw;
    }
    // Pins are refreshed from the database only after every scan has succeeded.
    if (m_state.isDisposed())
        co_return;
    m_state.setIsScanning(false);
    co_await m_state.refreshPinsFromDb();
}

} // namespace gavrello
