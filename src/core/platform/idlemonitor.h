#pragma once

#include <chrono>
#include <optional>

namespace gavrello {

// How long the user has left keyboard and mouse alone.
class IdleMonitor {
public:
    virtual ~IdleMonitor() = default;

    // None when the desktop cannot tell (no display, no screen-saver extension).
    virtual std::optional<std::chrono::milliseconds> idleTime() const = 0;
};

} // namespace gavrello
