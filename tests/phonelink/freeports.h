#pragma once

namespace gavrello::test {

// Points the phone link's ports (environment) at ports that are free right now; the link binds
// them a moment later.
void useFreePorts();

} // namespace gavrello::test
