#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QStringList>

namespace gavrello {

class StandardFolders;

// Removes the ".tmp" files that interrupted phone transfers leave in the user's media folders
// once they are two hours old. Run once at start-up; never fails.
class TempFileCleanup {
public:
    // Pictures, Videos, Documents, DCIM and Music of the user, in this order.
    static QStringList foldersOf(const StandardFolders& folders);

    static QCoro::Task<> run(QStringList folders);

    // The deleting itself, on the calling thread; returns the paths removed.
    static QStringList removeOrphans(const QStringList& folders, const QDateTime& cutoff);
};

} // namespace gavrello
