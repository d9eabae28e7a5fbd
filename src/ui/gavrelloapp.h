#pragma once

namespace gavrello {

// Process entry: the log first, then the platform, the state, the window and the tray.
// Returns the process's exit code.
int runGavrello(int argc, char** argv);

} // namespace gavrello
