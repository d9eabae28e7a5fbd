#pragma once

#include <QString>

namespace gavrello {

// Hands files and folders to the desktop: the user's default application or file manager.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;

    virtual void openFile(const QString& path) = 0;
    virtual void openFolder(const QString& path) = 0;
    // Shows the file selected in the file manager, or at least its folder.
    virtual void revealInFileManager(const QString& path) = 0;
};

} // namespace gavrello
