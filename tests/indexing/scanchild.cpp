// A process that scans one volume and can be killed in the middle of it: the resume test's
// other half. Arguments: volume id, scan root. It shares the test's HOME, so its catalogue,
// preferences and temporary folder.

#include "app/appstate.h"
#include "support/awaittask.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gavrello"));
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    gavrello::test::TestPlatform platform(gavrello::test::TestHome::Shared);
    gavrello::test::ScriptedPrompts prompts;
    gavrello::AppState state(platform.platform, prompts, nullptr);
    gavrello::test::await(state.scanVolumeFiles(
        arguments[1], arguments[2], QStringLiteral("removable"),
        {gavrello::ScanUrgency::Forced, gavrello::DailyLimit::Ignore, gavrello::ScanMode::NewFilesOnly}));
    return 0;
}
