// The operations of the start-up sequence and of the first-run check whose subsystems are
// not in the program yet. Each is a deliberate no-op until its subsystem fills it in.

#include "app/appstate.h"

namespace gavrello {

QCoro::Task<> AppState::startFileWatcher() { co_return; }
QCoro::Task<> AppState::processCreatedFile(QString) { co_return; }

QCoro::Task<> AppState::applyPendingDeletionsOnBackup(QString) { co_return; }
QCoro::Task<> AppState::checkOrphansOnBackup(QString) { co_return; }

QCoro::Task<> AppState::applyGeotag(double, double) { co_return; }
void AppState::cancelGeotagMode() { setGeotagActive(false); }

} // namespace gavrello
