#include "media/toolrunner.h"

#include <QCoroProcess>
#include <QProcess>

namespace gavrello {

namespace {
constexpr int kStartTimeoutMs = 5000;
} // namespace

QCoro::Task<ToolRun> runTool(QString program, ToolCommand command)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(command.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    // Starting is a fork and exec, over in a moment; waiting for it here also catches a
    // missing program at once.
    if (!process.waitForStarted(kStartTimeoutMs))
        co_return ToolRun{};
    const bool finished = co_await qCoro(process).waitForFinished(command.timeLimit);
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        co_return ToolRun{};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        co_return ToolRun{};
    co_return ToolRun{process.exitCode(), process.readAllStandardOutput()};
}

} // namespace gavrello
