#pragma once

#include "platform/idlemonitor.h"

namespace gavrello {

// The X server's screen-saver idle counter (libXss), read from the display in $DISPLAY.
// Safe to call from any thread: each call opens and closes its own connection.
class XScreenSaverIdleMonitor final : public IdleMonitor {
public:
    std::optional<std::chrono::milliseconds> idleTime() const override;
};

} // namespace gavrello
