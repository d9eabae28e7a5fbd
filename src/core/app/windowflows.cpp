// The flows of the main window itself: the buttons of the top bar, the dialogs around the map,
// the agreement at start, pairing and help.

#include "app/agreementtext.h"
#include "app/appstate.h"
#include "app/detachedtask.h"
#include "app/logservice.h"
#include "app/prompts.h"
#include "indexing/scanpreferences.h"
#include "map/pinsservice.h"
#include "phonelink/localaddress.h"
#include "phonelink/pairingroute.h"
#include "phonelink/phonelink.h"
#include "platform/platform.h"
#include "platform/standardfolders.h"
#include "volumes/scanmodequestion.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace std::chrono_literals;

namespace gavrello {

namespace {

// A frame and the native view's own removal: the map is really gone after this.
constexpr auto kMapHideDelay = 100ms;
// Interval at which openPairingDialog checks for the paired flag file, so a finished pairing
// closes the dialog at most about this long after the file appears.
constexpr auto kPairedFlagPoll = 300ms;
// Pause after a map load error before the window is asked to reload, so a page that keeps failing
// is retried at this pace rather than at once.
constexpr auto kMapReloadDelay = 2s;
const QString kMapPage = QStringLiteral("qrc:/map/index.html");
// Both flags are files in the app data folder; only whether they exist is ever checked, and their
// content is only informative.
const QString kEulaFlag = QStringLiteral("eula_accepted.flag");
const QString kOnboardingFlag = QStringLiteral("onboarding_shown.flag");

const QString kPreGenerationText = QStringLiteral(
    "La produzione delle miniature è un'operazione che richiede tempo e risorse di calcolo, ma una volta completata "
    "consente di visualizzare l'anteprima di tutte le immagini immediatamente, sia sul PC che sul telefono, senza "
    "doverle ricalcolare ogni volta.\n\nÈ un investimento una tantum.\n\nTempi stimati:\n• Poche migliaia di foto: "
    "qualche decina di minuti\n• 50.000+ foto: qualche ora\n\nConsigliato quando il PC non è in uso e in un ambiente "
    "ben areato.\n\nPuoi interrompere in qualsiasi momento e riprendere più tardi.");

// The standard folders are named as the desktop names them; the example of a folder outside
// them is one a user of this system might have.
const QString kOnboardingText = QStringLiteral(
    "Gavrello crea una mappa globale di tutti i tuoi file personali (foto, video, documenti, audio) fruibile sia dal "
    "Desktop che dal telefono.\n\n"
    "⚠️  Gavrello indicizza solo le cartelle standard del sistema:\n"
    "Immagini, Video, Musica e Documenti (e le relative sottocartelle).\n"
    "Se hai foto, video o documenti salvati altrove (es. sul Desktop, in ~/Varie, in sottocartelle personalizzate "
    "esterne a quelle standard, ecc.) non verranno trovati. Se vuoi includerli, spostali adesso nelle cartelle "
    "standard prima di procedere.\n\n"
    "📱  Se hai molte immagini o video sul telefono, prima di accoppiare puoi copiarle manualmente via cavo USB: "
    "collega il telefono, seleziona \"Trasferimento file\" e trascina le cartelle DCIM/Camera e Movies nella cartella "
    "Immagini del PC. Gavrello le indicizzerà automaticamente.\n\n"
    "Puoi rileggere questa guida in qualsiasi momento dal pulsante ❓ in alto a destra.");

// Creates the folder first so the very first write can succeed. A failed open is silent: no file
// means the related question is asked again at the next start.
void writeFlag(const QString& folder, const QString& name, const QByteArray& content)
{
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

} // namespace

// Flows that open a dialog await this, so the dialog only appears once the map has really been
// removed.
QCoro::Task<> AppState::hideMapAndWait()
{
    setMapHidden(true);
    co_await QCoro::sleepFor(kMapHideDelay);
}

// Ignored while a scan runs. The flow runs detached, so the caller returns at once.
void AppState::startManualScan()
{
    if (!m_isScanning)
        startDetached(runManualScan());
}

// The flow hides the map, asks for a mode, scans every volume including backups, then shows the
// map before awaiting finishScans. The m_disposed check after the question stops the flow if the
// state was torn down while the dialog was open.
QCoro::Task<> AppState::runManualScan()
{
    // The map stays away for the whole scan.
    setMapHidden(true);
    const std::optional<ScanMode> mode = co_await askScanMode(m_prompts);
    if (m_disposed)
        co_return;
    // No mode means the user backed out: the map comes back and nothing is scanned.
    if (!mode) {
        showMap();
        co_return;
    }
    co_await scanEveryVolume(*mode, BackupVolumes::Include);
    showMap();
    co_await finishScans();
}

// The same button works both ways. While generation runs, it only sets the cancel request.
// Otherwise it offers to start.
void AppState::pressThumbnailsButton()
{
    if (m_thumbGenRunning) {
        setThumbGenCancelRequested(true);
        return;
    }
    startDetached(offerThumbnailPreGeneration());
}

// Automatic generation is cancelled before the question is asked. Only the answer "yes" starts
// generation; "no" or an empty answer only restores the map.
QCoro::Task<> AppState::offerThumbnailPreGeneration()
{
    cancelAutoThumbGen();
    co_await hideMapAndWait();
    Question question;
    question.title = QStringLiteral("Pre-genera miniature");
    question.text = kPreGenerationText;
    question.buttons = {{QStringLiteral("no"), QStringLiteral("Annulla")},
                        {QStringLiteral("yes"), QStringLiteral("Avvia"), ButtonStyle::Raised}};
    const std::optional<QString> answer = co_await m_prompts.ask(std::move(question));
    if (m_disposed)
        co_return;
    showMap();
    if (answer == QStringLiteral("yes"))
        startThumbnailPreGeneration();
}

// Skipped once the flag file exists. The dialog can't be dismissed, yet any answer other than
// "yes", including an empty one, quits the application.
QCoro::Task<> AppState::showEulaIfNeeded()
{
    if (QFile::exists(appDataDir() + QLatin1Char('/') + kEulaFlag))
        co_return;
    Question question;
    question.title = QStringLiteral("Contratto di licenza");
    question.text = agreementText();
    question.buttons = {{QStringLiteral("no"), QStringLiteral("Rifiuto"), ButtonStyle::Destructive},
                        {QStringLiteral("yes"), QStringLiteral("Accetto"), ButtonStyle::Raised}};
    question.dismissible = false;
    const std::optional<QString> answer = co_await m_prompts.ask(std::move(question));
    if (m_disposed)
        co_return;
    if (answer != QStringLiteral("yes")) {
        // Nothing is written: the agreement comes back at the next start.
        quit();
        co_return;
    }
    // The flag holds the acceptance time in ISO form, but only its existence is read at start.
    writeFlag(appDataDir(), kEulaFlag, QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8());
}

// Returns true when pairing may go on: either the guide was already shown or the user just
// accepted it. A refusal restores the map and returns false, and so does a state disposed while
// the dialog was open.
QCoro::Task<bool> AppState::showOnboardingIfNeeded()
{
    if (QFile::exists(appDataDir() + QLatin1Char('/') + kOnboardingFlag))
        co_return true;
    co_await hideMapAndWait();
    Question question;
    question.title = QStringLiteral("Prima di accoppiare — leggi questo");
    question.text = kOnboardingText;
    question.buttons = {{QStringLiteral("no"), QStringLiteral("Chiudi")},
                        {QStringLiteral("yes"), QStringLiteral("Ho capito, procedi"), ButtonStyle::Raised}};
    question.dismissible = false;
    const std::optional<QString> answer = co_await m_prompts.ask(std::move(question));
    if (m_disposed)
        co_return false;
    if (answer != QStringLiteral("yes")) {
        showMap();
        co_return false;
    }
    // The map stays hidden: the pairing dialog follows at once.
    writeFlag(appDataDir(), kOnboardingFlag, "ok");
    co_return true;
}

void AppState::startPairing()
{
    if (!m_isScanning)
        startDetached(openPairingDialog());
}

// The guide comes first, and the flow stops if it is refused. With no phone link the map is shown
// again, because the guide leaves it hidden after acceptance.
QCoro::Task<> AppState::openPairingDialog()
{
    if (!co_await showOnboardingIfNeeded() || m_disposed)
        co_return;
    if (!m_phoneLink) {
        showMap();
        co_return;
    }
    // ordered_json keeps keys in insertion order (ip, port, code, fp), so the dumped text shown on
    // the card always has the same layout.
    nlohmann::ordered_json payload;
    payload["ip"] = getLocalIp().toStdString();
    payload["port"] = m_phoneLink->apiPort();
    const QString code = generatePairingCode();
    payload["code"] = code.toStdString();
    payload["fp"] = m_phoneLink->identity().fingerprint.toStdString();
    co_await hideMapAndWait();

    // The pairing route leaves this file when a phone has paired; it is the only signal.
    const QString flag = m_platform.folders.temp() + QLatin1Char('/') + QLatin1String(PairingRoute::kFlagFile);
    // The timer lives in the coroutine frame, and the lambda captures it by reference. This holds
    // because the frame stays alive until showPairing returns and poll.stop() runs.
    QTimer poll;
    poll.setInterval(kPairedFlagPoll);
    connect(&poll, &QTimer::timeout, this, [this, &poll, flag] {
        if (!QFile::exists(flag))
            return;
        poll.stop();
        // Removing the flag keeps a later pairing dialog from being closed on its first tick by
        // this leftover file.
        QFile::remove(flag);
        m_prompts.closePairing();
    });
    poll.start();
    PairingCard card{QString::fromStdString(payload.dump()), code};
    // Completes when the dialog closes, whether the user closed it or closePairing above did.
    co_await m_prompts.showPairing(std::move(card));
    poll.stop();
    if (!m_disposed)
        showMap();
}

void AppState::openHelp()
{
    // self is passed as a coroutine parameter rather than captured. Parameters are copied into the
    // coroutine frame, whereas the captures of this temporary lambda would be gone once it
    // returns.
    startDetached([](AppState* self) -> QCoro::Task<> {
        co_await self->hideMapAndWait();
        if (!self->isDisposed())
            self->setHelpOpen(true);
    }(this));
}

void AppState::closeHelp()
{
    setHelpOpen(false);
    showMap();
}

// Updates the property, then persists the choice in the app data folder.
void AppState::saveSkipWhatsapp(bool skip)
{
    setSkipWhatsapp(skip);
    ScanPreferences::saveSkipWhatsapp(appDataDir(), skip);
}

QString AppState::logTail() const
{
    return m_log ? m_log->tail() : QString();
}

// Falls back to the text "non disponibile" when there is no log service or it has no path.
QString AppState::logFilePath() const
{
    const std::optional<QString> path = m_log ? m_log->logPath() : std::nullopt;
    return path ? QDir::toNativeSeparators(*path) : QStringLiteral("non disponibile");
}

void AppState::openLogFolder()
{
    if (m_log)
        m_log->openLogFolder(m_platform.opener);
}

void AppState::refreshPins()
{
    startDetached(refreshPinsFromDb());
}

// For example, volume label "D:" with 1200 files gives "Scansione volume D:... 1200 file".
QString AppState::scanProgressText() const
{
    if (m_firstRunScan)
        return QStringLiteral("Scansione iniziale... %1 file").arg(m_scanFileCount);
    return QStringLiteral("Scansione volume %1... %2 file").arg(m_scanVolumeLabel).arg(m_scanFileCount);
}

// A zero total avoids division by zero. For example, 1 of 3 gives 33.3, rounded to 33%, and 2 of 3
// gives 67%.
QString AppState::backupProgressText() const
{
    if (m_backupTotal == 0)
        return QStringLiteral("Backup in corso...");
    const int percent = int(std::lround(m_backupDone * 100.0 / m_backupTotal));
    return QStringLiteral("Backup: %1 / %2  (%3%)").arg(m_backupDone).arg(m_backupTotal).arg(percent);
}

// Only logs: loading the page is left to the window.
QCoro::Task<> AppState::initMap()
{
    // The view itself belongs to the window, which loads the page once the main view shows.
    logPrint(QStringLiteral("Inizializzazione mappa..."));
    co_return;
}

// The thumbnail URL is percent-encoded whole, so its own ':', '/', '?' and '=' don't mix with the
// page's query. For example, port 8080 and key abc give
// "qrc:/map/index.html?thumbs=http%3A%2F%2Flocalhost%3A8080%2Fthumbnail%3Fkey%3Dabc".
QString AppState::mapPageUrl() const
{
    if (!m_phoneLink)
        return kMapPage;
    // The page fetches its thumbnails from the loopback server, which wants this run's key.
    const QString thumbnails = QStringLiteral("http://localhost:%1/thumbnail?key=%2")
                                   .arg(m_phoneLink->localPort())
                                   .arg(m_phoneLink->localKey());
    return kMapPage + QStringLiteral("?thumbs=") + QString::fromLatin1(QUrl::toPercentEncoding(thumbnails));
}

void AppState::onMapLoaded()
{
    logPrint(QStringLiteral("Mappa caricata!"));
    // Pins are read only once the page can receive them.
    refreshPins();
}

void AppState::onMapLoadError(int errorType, const QString& description)
{
    logPrint(QStringLiteral("WebView error [%1]: %2").arg(errorType).arg(description));
    // The timer has this as its context, so it is dropped if the object is destroyed first. The
    // m_disposed check covers a state that still exists but is torn down.
    QTimer::singleShot(kMapReloadDelay, this, [this] {
        if (!m_disposed)
            Q_EMIT mapReloadRequested();
    });
}

} // namespace gavrello
