#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>

#include <chrono>

namespace gavrello {

// One run of an outside tool (ffmpeg, ffprobe).
struct ToolCommand {
    QStringList arguments;
    std::chrono::milliseconds timeLimit;
};

struct ToolRun {
    int exitCode = -1; // -1 when the tool could not start, crashed or ran past its limit
    QByteArray output; // standard output

    bool succeeded() const { return exitCode == 0 && !output.isEmpty(); }
};

// Runs `program` with the command's arguments (no shell). A run past its time limit counts as
// failed and the process is killed, so a stuck decoder cannot pile up processes.
QCoro::Task<ToolRun> runTool(QString program, ToolCommand command);

} // namespace gavrello
