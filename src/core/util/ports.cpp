/*
 * Reads each phone-link port from its environment variable, using the fixed default when the
 * variable gives no usable port.
 */
#include "util/ports.h"

#include <QString>

namespace gavrello::ports {

namespace {
quint16 fromEnvironment(const char* variable, quint16 fallback)
{
    bool ok = false;
    const uint port = qEnvironmentVariable(variable).toUInt(&ok);
    // An unset, non-numeric, zero or too large value gives the fallback: "70000" parses but
    // exceeds 65535.
    return ok && port > 0 && port <= 65535 ? quint16(port) : fallback;
}
} // namespace

quint16 discovery() { return fromEnvironment("GAVRELLO_DISCOVERY_PORT", 54321); }
quint16 upload() { return fromEnvironment("GAVRELLO_UPLOAD_PORT", 54322); }
quint16 api() { return fromEnvironment("GAVRELLO_API_PORT", 54323); }
quint16 local() { return fromEnvironment("GAVRELLO_LOCAL_PORT", 54324); }

} // namespace gavrello::ports
