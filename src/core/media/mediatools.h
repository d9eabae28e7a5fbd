#pragma once

#include <QString>

#include <optional>

namespace gavrello {

// Where ffmpeg and ffprobe are: the program's own folder first, then the PATH. A tool once
// found is remembered for the run; one not found is looked for again next time.
class MediaTools {
public:
    explicit MediaTools(QString programFolder);

    std::optional<QString> findFfmpeg();
    std::optional<QString> findFfprobe();

private:
    std::optional<QString> find(const QString& name, std::optional<QString>& remembered);

    const QString m_programFolder;
    std::optional<QString> m_ffmpeg;
    std::optional<QString> m_ffprobe;
};

} // namespace gavrello
