/*
 * Builds the program's errors with a captured stack and turns any exception in flight into a
 * message and a stack for the log. Error records its stack when constructed; describeException
 * returns that stored stack for an Error and captures the current one for any other exception.
 */
#include "util/error.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace gavrello {

namespace {
constexpr int kMaxFrames = 64;
}

Error::Error(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_stackTrace(captureStackTrace(2))
{
}

std::string captureStackTrace(int skipFrames)
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // backtrace_symbols returns one malloc'd block, so a single free releases every line; null
    // means it failed and the trace is empty.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    if (!symbols)
        return {};
    std::string trace;
    for (int i = skipFrames; i < count; ++i) {
        trace += symbols.get()[i];
        trace += '\n';
    }
    return trace;
}

ErrorReport describeException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return {QString::fromUtf8(e.what()), QString::fromStdString(e.stackTrace())};
    } catch (const std::exception& e) {
        // For foreign exceptions the stack is the one where describeException runs, not where the
        // exception was thrown.
        return {QString::fromUtf8(e.what()), QString::fromStdString(captureStackTrace(2))};
    } catch (...) {
        return {QStringLiteral("errore sconosciuto"), QString::fromStdString(captureStackTrace(2))};
    }
}

} // namespace gavrello
