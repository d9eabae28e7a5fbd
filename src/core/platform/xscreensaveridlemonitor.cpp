/*
 * Reads how long the X session has had no input. Each call opens the default display, checks for
 * the screen-saver extension and queries the root window, giving no value when any step fails.
 */
#include "platform/xscreensaveridlemonitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <memory>

namespace gavrello {

std::optional<std::chrono::milliseconds> XScreenSaverIdleMonitor::idleTime() const
{
    // The deleters close the connection and free the info on every return path.
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return std::nullopt;
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display.get(), &eventBase, &errorBase))
        return std::nullopt;
    const std::unique_ptr<XScreenSaverInfo, int (*)(void*)> info(XScreenSaverAllocInfo(), XFree);
    if (!info || !XScreenSaverQueryInfo(display.get(), DefaultRootWindow(display.get()), info.get()))
        return std::nullopt;
    return std::chrono::milliseconds(info->idle);
}

} // namespace gavrello
