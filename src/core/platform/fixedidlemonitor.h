#pragma once

#include "platform/idlemonitor.h"

#include <atomic>

namespace gavrello {

// For tests: the user's idle time is whatever the test says (none until it says).
class FixedIdleMonitor final : public IdleMonitor {
public:
    std::optional<std::chrono::milliseconds> idleTime() const override
    {
        const long long ms = m_idleMs.load();
        if (ms < 0)
            return std::nullopt;
        return std::chrono::milliseconds(ms);
    }
    void setIdleTime(std::optional<std::chrono::milliseconds> idle) { m_idleMs = idle ? idle->count() : -1; }

private:
    std::atomic<long long> m_idleMs{-1};
};

} // namespace gavrello
