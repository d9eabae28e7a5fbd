#pragma once

#include "util/paths.h"

#include <QString>

namespace gavrello {

// Where a backup puts a file: below the backup folder, at its path relative to the user's home
// folder when it lies there, else in the folder of its media type under the catalogue's name.
class BackupDestination {
public:
    // `backupPath` may end with a separator; `profile` (the home folder) too.
    static QString of(const QString& source, const QString& name, const QString& mediaType, const QString& backupPath,
                      const QString& profile, paths::PathStyle style = paths::PathStyle::Native);

    // "Pictures", "Videos", "Music" or "Documents".
    static QString mediaFolder(const QString& mediaType);

    // The `n`-th free name next to `path`: "name (n).ext" ("name (n)" without an extension).
    static QString numbered(const QString& path, int n, paths::PathStyle style = paths::PathStyle::Native);
};

} // namespace gavrello
