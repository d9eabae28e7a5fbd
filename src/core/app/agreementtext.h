#pragma once

#include <QString>

namespace gavrello {

// The end-user agreement shown at the first start: a title line and ten numbered sections.
QString agreementText();

} // namespace gavrello
