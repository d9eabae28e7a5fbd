#pragma once

#include <QString>

#include <optional>

namespace gavrello {

class StandardFolders;
struct UploadedFile;

// Where a file from the phone is stored: under Pictures, Videos, Music or Documents, by its
// media type, the phone folder it came from and its capture year.
class UploadDestination {
public:
    explicit UploadDestination(const StandardFolders& folders);

    // The folder for a file of `mediaType` from the phone folder `folder`.
    QString folderFor(const QString& mediaType, bool isVideoRoot, const QString& folder, int year) const;

    // The file's path on the PC; none when its name or folder could lead anywhere but into
    // its standard folder (the phone's text becomes part of a path).
    std::optional<QString> targetPath(const UploadedFile& file) const;

    // One plain name: not empty, not "." or "..", no separator, drive prefix or control character.
    static bool isPlainName(const QString& name);
    // "photo.jpg", 2 → "photo (2).jpg"; the path's folder is kept.
    static QString numberedPath(const QString& path, int number);
    // The local year of a capture time in ms; the current year when the time is unknown (≤ 0).
    static int captureYear(qint64 createdAtMs);

private:
    const StandardFolders& m_folders;
};

} // namespace gavrello
