#pragma once

namespace gavrello {

class DesktopOpener;
class DriveSource;
class IdleMonitor;
class LoginStartup;
class PreferenceStore;
class StandardFolders;

// The operating-system facilities the engine uses, each behind its interface so a test can
// stand in for what a build machine does not have.
struct Platform {
    StandardFolders& folders;
    PreferenceStore& preferences;
    LoginStartup& loginStartup;
    DesktopOpener& opener;
    IdleMonitor& idle;
    DriveSource& drives;
};

} // namespace gavrello
