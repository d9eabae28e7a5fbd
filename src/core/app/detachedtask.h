#pragma once

#include <QCoroTask>

#include <chrono>

namespace gavrello {

// Starts `task` without waiting for it. An exception that escapes it is written to the log
// as an uncaught error instead of vanishing with the task.
void startDetached(QCoro::Task<> task);

// Runs the event loop until every detached task has ended, or `limit` has passed. The state
// they work on is destroyed only after this: a task must never resume into freed memory.
// Returns whether they all ended.
bool drainDetachedTasks(std::chrono::milliseconds limit);

} // namespace gavrello
