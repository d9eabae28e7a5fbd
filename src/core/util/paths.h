#pragma once

#include <QString>
#include <QStringView>

namespace gavrello::paths {

// Path rules were first written for Windows paths; each is a pure function over a path style,
// so the same rule serves native paths and stays testable with the Windows-style examples.
enum class PathStyle {
    Native,  // '/'
    Windows, // '\'
};

QChar separator(PathStyle style);

// Text after the last separator (the whole path when there is none).
QStringView fileName(QStringView path, PathStyle style = PathStyle::Native);
// Name of the folder directly containing the entry: the text between the last two separators;
// empty when there is none.
QStringView parentFolderName(QStringView path, PathStyle style = PathStyle::Native);

// An entry inside a hidden folder, or a hidden file: some component starts with '.'.
bool isHidden(QStringView path, PathStyle style = PathStyle::Native);
// Some component starts with '~' (editors' and office suites' scratch folders).
bool isUnderTildeFolder(QStringView path, PathStyle style = PathStyle::Native);
// The path is, or lies under, a folder named "Download" or "Downloads" (any case).
bool isInDownloads(QStringView path, PathStyle style = PathStyle::Native);

// Lower case, '/' turned into the style's separator, trailing separators removed: two folders
// are the same when these are equal.
QString comparableFolder(QStringView path, PathStyle style = PathStyle::Native);

// The tag of the drive holding `path`, as progress shows it: "C:" for a Windows path (its first
// two characters); for a native path the mount point of the filesystem holding it, or the path
// itself when that is unknown. (Not pure for native paths: it asks the system for its mounts.)
QString driveTag(const QString& path, PathStyle style = PathStyle::Native);

} // namespace gavrello::paths
