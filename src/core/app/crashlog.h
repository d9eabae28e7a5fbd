#pragma once

namespace gavrello {

// Arranges for a fatal signal or an uncaught C++ exception to append the two lines
// "UNCAUGHT: …" and "STACK: …" to the log file `fd` (the console when it is -1) before the
// process dies the way it would have without us.
void installCrashLog(int fd);

} // namespace gavrello
