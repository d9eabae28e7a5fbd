/*
 * Maps a file described by the phone to a path under the four standard folders. targetPath() first
 * refuses a name or folder that is not one plain component. It builds the path through folderFor()
 * with the capture year, then confirms the result lies under a standard folder. numberedPath()
 * makes the "name (n)" variants of a path, and captureYear() gives the year used for camera-roll
 * files.
 */
#include "phonelink/uploaddestination.h"

#include "catalogue/queries.h"
#include "phonelink/uploadrequest.h"
#include "platform/standardfolders.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace gavrello {

namespace {
const QString kCameraFolder = QStringLiteral("Camera");

bool isCameraRoll(const QString& folder)
{
    // An empty phone folder counts as the camera roll.
    return folder.isEmpty() || folder == kCameraFolder;
}

bool isUnder(const QString& path, const QString& root)
{
    // The slash added to the root stops "/x/pics2/a" from counting as under "/x/pics". The root
    // itself is not under itself.
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(root) + QLatin1Char('/'));
}
} // namespace

UploadDestination::UploadDestination(const StandardFolders& folders)
    : m_folders(folders)
{
}

QString UploadDestination::folderFor(const QString& mediaType, bool isVideoRoot, const QString& folder, int year) const
{
    const bool photo = mediaType == queries::kPhoto;
    const bool video = mediaType == queries::kVideo;
    // Camera-roll photos and videos both go to Pictures/DCIM/Camera/<year>, e.g.
    // ".../DCIM/Camera/2023".
    if ((photo || video) && isCameraRoll(folder))
        return m_folders.pictures() + QStringLiteral("/DCIM/Camera/") + QString::number(year);
    if (video && isVideoRoot)
        return m_folders.videos() + QLatin1Char('/') + folder;
    if (photo || video)
        return m_folders.pictures() + QLatin1Char('/') + folder;
    // Audio and every other type ignore the phone folder and go straight into Music or Documents.
    if (mediaType == queries::kAudio)
        return m_folders.music();
    return m_folders.documents();
}

std::optional<QString> UploadDestination::targetPath(const UploadedFile& file) const
{
    // The folder may be empty, the name never.
    if (!isPlainName(file.name) || (!file.folder.isEmpty() && !isPlainName(file.folder)))
        return std::nullopt;
    const QString folder = folderFor(file.mediaType, file.isVideoRoot, file.folder, captureYear(file.createdAt));
    const QString path = folder + QLatin1Char('/') + file.name;
    // What the checks above promise, checked once more on the result.
    const bool inside = isUnder(path, m_folders.pictures()) || isUnder(path, m_folders.videos())
        || isUnder(path, m_folders.music()) || isUnder(path, m_folders.documents());
    return inside ? std::optional(path) : std::nullopt;
}

bool UploadDestination::isPlainName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Catches names such as "C:x", which on Windows would name a drive.
    const bool drivePrefix = name.size() >= 2 && name[1] == u':' && name[0].isLetter();
    const bool badCharacter = std::any_of(name.begin(), name.end(), [](QChar c) {
        // Control characters below 0x20 and DEL are refused along with both separators.
        return c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
    return !drivePrefix && !badCharacter;
}

QString UploadDestination::numberedPath(const QString& path, int number)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // The extension is what follows the last dot, unless the dot begins the name.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // With "a.tar.gz" and 2 this gives "a.tar (2).gz"; ".bashrc" has its dot at 0 and gives
    // ".bashrc (2)".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const QString numbered = QStringLiteral("%1 (%2)%3").arg(stem).arg(number).arg(extension);
    // The folder part is cut by length, so it stays exactly as given.
    return path.left(path.size() - name.size()) + numbered;
}

int UploadDestination::captureYear(qint64 createdAtMs)
{
    // fromMSecsSinceEpoch gives local time, so the year is the local one.
    const QDateTime when = createdAtMs > 0 ? QDateTime::fromMSecsSinceEpoch(createdAtMs) : QDateTime::currentDateTime();
    return when.date().year();
}

} // namespace gavrello
