/*
 * Hands each message the map page posts straight to the state's map-message handler.
 */
#include "hostbridge.h"

#include "app/appstate.h"

namespace gavrello {

void HostBridge::postMessage(const QString& text)
{
    m_state.onMapMessage(text);
}

} // namespace gavrello
