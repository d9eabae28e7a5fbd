#pragma once

class QThreadPool;

namespace gavrello {

// The threads that copy files onto backup drives (one per run; runs to several volumes may go
// side by side), apart from the scans' threads.
QThreadPool& backupPool();

} // namespace gavrello
