#pragma once

#include "platform/fixedidlemonitor.h"
#include "platform/folderdrivesource.h"
#include "platform/linuxdesktopopener.h"
#include "platform/linuxstandardfolders.h"
#include "platform/platform.h"
#include "platform/settingspreferencestore.h"
#include "platform/xdgautostart.h"
#include "support/scopedtesthome.h"

#include <QStringList>

namespace gavrello::test {

// Records what would have been handed to the desktop instead of opening windows.
class RecordingOpener final : public DesktopOpener {
public:
    QStringList opened;
    void openFile(const QString& path) override { opened << QStringLiteral("file:") + path; }
    void openFolder(const QString& path) override { opened << QStringLiteral("folder:") + path; }
    void revealInFileManager(const QString& path) override { opened << QStringLiteral("reveal:") + path; }
};

// The real Linux platform under the test's own HOME, with the desktop recorded.
struct TestPlatform {
    QString homePath() const { return home.path(); }

    ScopedTestHome home; // first: everything below lives in it
    LinuxStandardFolders folders;
    SettingsPreferenceStore preferences;
    XdgAutostart loginStartup{QStringLiteral("/opt/gavrello/gavrello")};
    RecordingOpener opener;
    // A build machine has no user at its keyboard: tests say how idle the user is.
    FixedIdleMonitor idle;
    // Nor drives to plug in: tests plug folders.
    FolderDriveSource drives;
    Platform platform{folders, preferences, loginStartup, opener, idle, drives};
};

} // namespace gavrello::test
