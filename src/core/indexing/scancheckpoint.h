#pragma once

#include <QString>

#include <optional>

namespace gavrello {

// `gavrello_scan_{id}.ckpt` in the temporary folder: the path of the last file written by a
// scan that is still running. It survives only a scan whose process died, and lets the next
// scan of that volume resume after that file.
class ScanCheckpoint {
public:
    ScanCheckpoint(const QString& tempFolder, const QString& volumeId);

    const QString& filePath() const { return m_filePath; }

    // "lastPath" of the file; none when it is missing, unreadable or malformed.
    std::optional<QString> lastPath() const;
    // Best effort: a checkpoint that cannot be written only costs a longer resume.
    void write(const QString& lastPath, int count) const;
    void remove() const;

private:
    QString m_filePath;
};

} // namespace gavrello
