#pragma once

#include "indexing/scanoptions.h"

#include <QCoroTask>

#include <optional>

namespace gavrello {

class Prompts;

// The manual scan's question: every file, or only new ones (the answer after three seconds);
// none when the user closed it without choosing.
QCoro::Task<std::optional<ScanMode>> askScanMode(Prompts& prompts);

} // namespace gavrello
