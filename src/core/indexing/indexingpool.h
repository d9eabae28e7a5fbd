#pragma once

class QThreadPool;

namespace gavrello {

// The threads that list folders, hash files and read their metadata for scans, so that disk
// and CPU work stays off the Qt loop and off the two threads of Qt's global pool.
QThreadPool& indexingPool();

} // namespace gavrello
