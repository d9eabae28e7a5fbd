// AppState's operations of the drives and volumes subsystem.

#include "app/appstate.h"
#include "volumes/stalevolumes.h"
#include "volumes/volumededuplication.h"
#include "volumes/volumewatcher.h"

namespace gavrello {

QCoro::Task<> AppState::deduplicateVolumes()
{
    return gavrello::deduplicateVolumes(*m_db);
}

QCoro::Task<> AppState::startVolumeWatcher()
{
    m_volumeWatcher->start();
    co_return;
}

QCoro::Task<> AppState::checkStaleVolumes()
{
    return StaleVolumes::check(*this);
}

} // namespace gavrello
