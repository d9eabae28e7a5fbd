#pragma once

#include <QtGlobal>

namespace gavrello::ports {

// The phone link's ports. Each can be moved with an environment variable so that several
// instances (tests) run side by side: GAVRELLO_DISCOVERY_PORT, GAVRELLO_UPLOAD_PORT,
// GAVRELLO_API_PORT, GAVRELLO_LOCAL_PORT.
quint16 discovery(); // UDP, 54321
quint16 upload();    // TLS, 54322
quint16 api();       // HTTPS, 54323
quint16 local();     // plain HTTP on the loopback address for the map page, 54324

} // namespace gavrello::ports
