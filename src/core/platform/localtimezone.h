#pragma once

namespace gavrello {

// Makes the C library read the system's time zone once instead of checking /etc/localtime on
// every conversion to local time (glibc does so while TZ is unset: 100,000 capture times took
// 425 ms instead of 21). The map turns every file's capture time into local time. A zone
// changed while the program runs is then seen at its next start. Call before threads start.
void readLocalTimeZoneOnce();

} // namespace gavrello
