#pragma once

#include <QCoroTask>

namespace gavrello {

class AppDatabase;

// Volumes scanned from the same folder are one volume: the most recently scanned one stays and
// takes the copies of the others, which go. Errors are logged and end it.
QCoro::Task<> deduplicateVolumes(AppDatabase& db);

} // namespace gavrello
