#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace gavrello {

// Base of the program's own errors. It remembers where it was raised, because by the time a
// coroutine's error reaches the log the stack that threw it is long gone.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);

    const std::string& stackTrace() const { return m_stackTrace; }

private:
    std::string m_stackTrace;
};

// The calling thread's stack, one frame per line, without the innermost `skipFrames` frames.
std::string captureStackTrace(int skipFrames = 1);

// The message and the stack of an exception in flight, for the uncaught-error lines of the log.
struct ErrorReport {
    QString message;
    QString stackTrace;
};
ErrorReport describeException(std::exception_ptr error);

} // namespace gavrello
