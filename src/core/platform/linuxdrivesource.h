#pragma once

#include "platform/drivesource.h"

namespace gavrello {

// Drives from the mount table of this process. UUID and label come from the filesystem's own
// header through libblkid, or from udev's /dev/disk links when the device cannot be read
// (an ordinary user may not open /dev/sdb1; a machine without udev has no links).
class LinuxDriveSource final : public DriveSource {
public:
    std::vector<Drive> listDrives() const override;
    QString systemDriveRoot() const override;
};

} // namespace gavrello
