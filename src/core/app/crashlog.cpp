/*
 * Installs handlers that, on a fatal signal or std::terminate, append a timestamped "UNCAUGHT:"
 * line and a "STACK:" line to one file descriptor, then make the process die by the same signal.
 * installCrashLog sets the shared descriptor and UTC offset once, and the handlers only read them.
 * On the signal path the handlers format text by hand and emit it with write(), avoiding
 * localtime() and string building.
 */
#include "app/crashlog.h"

#include "util/error.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

namespace gavrello {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;
constexpr size_t kAltStackBytes = 64 * 1024;

// Read from signal handlers, hence atomic; stderr until installCrashLog stores the log's
// descriptor.
std::atomic<int> g_fd{STDERR_FILENO};
// Local-time offset taken at installation: the signal handler may not call localtime().
std::atomic<long> g_utcOffsetSeconds{0};

void writeRaw(const char* text, size_t length)
{
    // Loops because write() may accept only part of the buffer; an error or a zero-byte write
    // drops the rest.
    while (length > 0) {
        const ssize_t written = ::write(g_fd.load(), text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeRaw(const char* text)
{
    writeRaw(text, std::strlen(text));
}

// Fills exactly `width` characters right to left, zero-padded, dropping higher digits: value 7
// with width 2 gives "07". Assumes a non-negative value.
void putDigits(char* out, long value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

// "YYYY-MM-DD HH:MM:SS  " without any library call that could lock.
void writeTimestampPrefix()
{
    const long long local = static_cast<long long>(::time(nullptr)) + g_utcOffsetSeconds.load();
    long long days = local / 86400;
    long secondsOfDay = long(local % 86400);
    // Division truncates toward zero, so a time before the epoch leaves a negative remainder:
    // local -1 gives days 0 and -1 seconds, corrected to day -1 at 86399 (23:59:59).
    if (secondsOfDay < 0) {
        secondsOfDay += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const long long z = days + 719468;
    // Traced for days 0: z 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, mp 10, so
    // day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long dayOfEra = z - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long day = long(dayOfYear - (153 * mp + 2) / 5 + 1);
    const long month = long(mp < 10 ? mp + 3 : mp - 9);
    const long year = long(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));

    char buffer[] = "0000-00-00 00:00:00  ";
    putDigits(buffer, year, 4);
    putDigits(buffer + 5, month, 2);
    putDigits(buffer + 8, day, 2);
    putDigits(buffer + 11, secondsOfDay / 3600, 2);
    putDigits(buffer + 14, secondsOfDay / 60 % 60, 2);
    putDigits(buffer + 17, secondsOfDay % 60, 2);
    writeRaw(buffer, sizeof buffer - 1);
}

void writeCurrentStack()
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, g_fd.load());
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Restoring SIG_DFL before re-raising ends the process with the signal's own default action and
// status instead of entering onFatalSignal again.
void dieBySignal(int signal)
{
    ::signal(signal, SIG_DFL);
    // Inside its own handler the signal is blocked; let the re-raised one through at once.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
    // Reached only if the raised signal returns; the exit status is 128 plus the signal number,
    // e.g. 134 for SIGABRT (6).
    std::_Exit(128 + signal);
}

void onFatalSignal(int signal)
{
    writeTimestampPrefix();
    writeRaw("UNCAUGHT: fatal signal ");
    writeRaw(signalName(signal));
    writeRaw("\n");
    writeTimestampPrefix();
    writeRaw("STACK: \n");
    writeCurrentStack();
    dieBySignal(signal);
}

void onTerminate()
{
    // Not inside a signal handler, so unlike onFatalSignal this path may allocate while describing
    // the exception.
    const std::exception_ptr error = std::current_exception();
    const ErrorReport report = error ? describeException(error)
                                     : ErrorReport{QStringLiteral("std::terminate senza eccezione"),
                                                   QString::fromStdString(captureStackTrace(1))};
    const std::string message = report.message.toStdString();
    const std::string stack = report.stackTrace.toStdString();
    writeTimestampPrefix();
    writeRaw("UNCAUGHT: ");
    writeRaw(message.c_str());
    writeRaw("\n");
    writeTimestampPrefix();
    writeRaw("STACK: \n");
    writeRaw(stack.c_str());
    // Already reported: the abort that follows must not add a second pair of lines.
    dieBySignal(SIGABRT);
}

} // namespace

void installCrashLog(int fd)
{
    // A negative descriptor, such as -1 when the log file could not be opened, falls back to
    // stderr.
    g_fd.store(fd >= 0 ? fd : STDERR_FILENO);

    const time_t now = ::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // The offset stays fixed for the run; a daylight-saving change after installation does not
    // reach crash timestamps.
    g_utcOffsetSeconds.store(local.tm_gmtoff);

    // backtrace() loads libgcc on first use; do it now rather than inside a signal handler.
    void* warmUp[1];
    backtrace(warmUp, 1);

    // A stack overflow leaves no stack to run the handler on.
    static char alternateStack[kAltStackBytes];
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    // SA_RESETHAND makes each handler one-shot, so a second fault while reporting takes the
    // default action instead of recursing.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        sigaction(signal, &action, nullptr);

    std::set_terminate(onTerminate);
}

} // namespace gavrello
