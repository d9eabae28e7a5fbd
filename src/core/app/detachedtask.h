#pragma once

#include <QCoroTask>

namespace gavrello {

// Starts `task` without waiting for it. An exception that escapes it is written to the log
// as an uncaught error instead of vanishing with the task.
void startDetached(QCoro::Task<> task);

} // namespace gavrello
