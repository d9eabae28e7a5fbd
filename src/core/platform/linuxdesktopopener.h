/*
 * The Linux DesktopOpener, built on Qt desktop services and the session D-Bus.
 */
#pragma once

#include "platform/desktopopener.h"

namespace gavrello {

class LinuxDesktopOpener final : public DesktopOpener {
public:
    void openFile(const QString& path) override;
    void openFolder(const QString& path) override;
    void revealInFileManager(const QString& path) override;
};

} // namespace gavrello
