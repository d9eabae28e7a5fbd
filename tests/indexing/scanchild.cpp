// A process that scans one volume and can be killed in the middle of it: the resume test's
// other half. Arguments: volume id, scan root. It runs on the HOME it inherits (the test's),
// so it shares the test's catalogue, preferences and temporary folder.

#include "app/appstate.h"
#include "support/awaittask.h"
#include "support/scriptedprompts.h"
#include "platform/fixedidlemonitor.h"
#include "platform/folderdrivesource.h"
#include "platform/linuxdesktopopener.h"
#include "platform/linuxstandardfolders.h"
#include "platform/platform.h"
#include "platform/settingspreferencestore.h"
#include "platform/xdgautostart.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gavrello"));
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    gavrello::LinuxStandardFolders folders;
    gavrello::SettingsPreferenceStore preferences;
    gavrello::XdgAutostart loginStartup(QCoreApplication::applicationFilePath());
    gavrello::LinuxDesktopOpener opener;
    gavrello::FixedIdleMonitor idle;
    gavrello::FolderDriveSource drives;
    gavrello::Platform platform{folders, preferences, loginStartup, opener, idle, drives};
    gavrello::test::ScriptedPrompts prompts;
    gavrello::AppState state(platform, prompts, nullptr);
    gavrello::test::await(state.scanVolumeFiles(
        arguments[1], arguments[2], QStringLiteral("removable"),
        {gavrello::ScanUrgency::Forced, gavrello::DailyLimit::Ignore, gavrello::ScanMode::NewFilesOnly}));
    return 0;
}
