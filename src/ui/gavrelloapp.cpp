/*
 * Builds and runs the desktop program. It prepares the process, the log and the platform services,
 * then AppState, the QML bridges and the engine. It then runs the Qt event loop and disposes of
 * the state once the loop ends. All these objects live on runGavrello's stack, so they exist for
 * the whole loop and are destroyed in reverse order after dispose. The main window is loaded at
 * once, or after a delay when started with "--minimized". When it first draws a frame, or on the
 * next loop turn if hidden, AppState begins its start-up. A tray icon is made only when the state
 * asks for one.
 */
#include "gavrelloapp.h"

#include "app/appstate.h"
#include "app/logservice.h"
#include "platform/linuxdesktopopener.h"
#include "platform/linuxdrivesource.h"
#include "platform/linuxstandardfolders.h"
#include "platform/localtimezone.h"
#include "platform/platform.h"
#include "platform/quitsignals.h"
#include "platform/settingspreferencestore.h"
#include "platform/xscreensaveridlemonitor.h"
#include "platform/xdgautostart.h"
#include "hostbridge.h"
#include "qmlprompts.h"
#include "qrimageprovider.h"
#include "trayicon.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtWebEngineQuick>

#include <unistd.h>

#include <memory>

using namespace std::chrono_literals;

namespace gavrello {

namespace {

// At login the desktop is still settling; a hidden start waits a moment before it begins.
constexpr auto kMinimizedStartDelay = 3s;
// Compared with the process arguments exactly as given.
const QString kMinimizedArgument = QStringLiteral("--minimized");

// A null window, before creation or after a failed load, is ignored, so tray clicks are harmless
// then.
void showWindow(QQuickWindow* window)
{
    if (!window)
        return;
    // A minimized window must be restored with showNormal; show alone would leave it minimized.
    if (window->windowState() & Qt::WindowMinimized)
        window->showNormal();
    else
        window->show();
    // raise and requestActivate bring an already visible window to the front and give it focus.
    window->raise();
    window->requestActivate();
}

} // namespace

int runGavrello(int argc, char** argv)
{
    // Called before anything else, so every later time computation uses the same time zone
    // reading.
    readLocalTimeZoneOnce();
    // Chromium refuses to start its sandbox as root (containers, CI); the map page is our own.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // QtWebEngineQuick must be initialized before the QApplication object is built.
    QtWebEngineQuick::initialize();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gavrello"));
    // Closing the window hides it; only an explicit quit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // The log is set up right after the application object, so all later set-up messages and
    // crashes reach it.
    LinuxStandardFolders folders;
    LogService log(LogService::defaultFolder(folders));
    log.init();
    log.installAsProcessLog();
    log.installCrashHooks();

    const bool minimized = app.arguments().contains(kMinimizedArgument);

    SettingsPreferenceStore preferences;
    XdgAutostart loginStartup(QCoreApplication::applicationFilePath());
    LinuxDesktopOpener opener;
    XScreenSaverIdleMonitor idle;
    LinuxDriveSource drives;
    // Platform gathers references to the stack objects above, so they must outlive every user of
    // the platform.
    Platform platform{folders, preferences, loginStartup, opener, idle, drives};
    QmlPrompts prompts;
    AppState state(platform, prompts, &log);
    HostBridge bridge(state);
    // Flows waiting for an answer end, so the state can go without waiting for them.
    QObject::connect(&state, &AppState::quitRequested, &prompts, &QmlPrompts::closeAll);

    QuitSignals quitSignals;
    // A termination signal takes the same orderly path as a quit from the user interface.
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &state, [&state](int signal) {
        logPrint(QStringLiteral("Segnale %1 ricevuto: chiusura ordinata").arg(signal));
        state.quit();
    });

    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    // QML warnings go only to the log, each with its URL, line and column.
    engine.setOutputWarningsToStandardError(false);
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&log](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors)
            log.writeFrameworkError(error.description(), error.url().toString() + QStringLiteral(":%1:%2")
                                                             .arg(error.line())
                                                             .arg(error.column()));
    });
    // The singletons must be registered before Main.qml is loaded, since its code refers to them.
    qmlRegisterSingletonInstance("Gavrello", 1, 0, "AppState", &state);
    qmlRegisterSingletonInstance("Gavrello", 1, 0, "Prompts", &prompts);
    qmlRegisterSingletonInstance("Gavrello", 1, 0, "MapBridge", &bridge);
    // The engine takes ownership of the image provider.
    engine.addImageProvider(QStringLiteral("qr"), new QrImageProvider);
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/gavrello/qml/Theme.qml")), "Gavrello", 1, 0, "Theme");

    QQuickWindow* window = nullptr;
    // Made only on demand. The connections capture window by reference, so later clicks see the
    // window once it exists.
    std::unique_ptr<TrayIcon> tray;
    QObject::connect(&state, &AppState::trayRequested, &state, [&] {
        tray = std::make_unique<TrayIcon>();
        QObject::connect(tray.get(), &TrayIcon::showWindowRequested, &state, [&window] { showWindow(window); });
        QObject::connect(tray.get(), &TrayIcon::quitRequested, &state, &AppState::quit);
    });

    bool windowFailed = false;
    // Captures by reference: window, windowFailed and the engine all belong to this function and
    // outlive the loop.
    const auto createWindow = [&] {
        engine.load(QUrl(QStringLiteral("qrc:/gavrello/qml/Main.qml")));
        window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (!window) {
            logPrint(QStringLiteral("[STARTUP] finestra non creata: interfaccia non caricabile"));
            windowFailed = true;
            // Possibly before the loop runs: exit from inside it.
            QTimer::singleShot(0, &state, [] { QCoreApplication::exit(1); });
            return;
        }
        state.onWindowCreated();
        if (minimized) {
            // A hidden window draws no frame; the start-up runs on the next turn of the loop.
            QTimer::singleShot(0, &state, [&state] { state.onFirstFrame(); });
            return;
        }
        // A single-shot connection: the start-up runs once, at the first drawn frame, not on every
        // frame.
        QObject::connect(window, &QQuickWindow::frameSwapped, &state, [&state] { state.onFirstFrame(); },
                         Qt::SingleShotConnection);
        showWindow(window);
    };
    // The hidden start waits kMinimizedStartDelay, and then the window is created but never shown.
    if (minimized)
        QTimer::singleShot(kMinimizedStartDelay, &state, createWindow);
    else
        createWindow();

    const int exitCode = app.exec();
    // Runs after the loop has ended but before the stack objects are destroyed, so the state can
    // still use them while it shuts down.
    state.dispose();
    logPrint(windowFailed ? QStringLiteral("Gavrello terminato con errore") : QStringLiteral("Gavrello terminato"));
    return exitCode;
}

} // namespace gavrello
