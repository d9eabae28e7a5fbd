/*
 * Finds and deletes stale ".tmp" files under the user's media folders. run fixes a cutoff two
 * hours before now, hands the walk to removeOrphans on the indexing pool, and logs each removed
 * path once that future resolves back in the coroutine.
 */
#include "indexing/tempfilecleanup.h"

#include "app/logservice.h"
#include "indexing/indexingpool.h"
#include "platform/standardfolders.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace gavrello {

namespace {
// A transfer still running has touched its file more recently than this.
constexpr qint64 kOrphanAgeSecs = 2 * 60 * 60;
} // namespace

QStringList TempFileCleanup::foldersOf(const StandardFolders& folders)
{
    // DCIM is taken as a folder directly under home.
    return {folders.pictures(), folders.videos(), folders.documents(), QDir(folders.home()).filePath(QStringLiteral("DCIM")),
            folders.music()};
}

QStringList TempFileCleanup::removeOrphans(const QStringList& folders, const QDateTime& cutoff)
{
    QStringList removed;
    for (const QString& folder : folders) {
        // A folder that does not exist, or is not a directory, is skipped, and the walk carries on
        // with the rest.
        if (!QFileInfo(folder).isDir())
            continue;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            // Symbolic links are left alone; the suffix test ignores case, so "clip.TMP" counts
            // too.
            if (info.isSymLink() || !path.endsWith(QStringLiteral(".tmp"), Qt::CaseInsensitive))
                continue;
            // A file that cannot be deleted is not reported; only actual removals are returned and
            // logged.
            if (info.lastModified() < cutoff && QFile::remove(path))
                removed << path;
        }
    }
    return removed;
}

QCoro::Task<> TempFileCleanup::run(QStringList folders)
{
    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-kOrphanAgeSecs);
    // Awaited from a named future: g++ 12 destroys the result of an awaited temporary twice.
    QFuture<QStringList> removal =
        QtConcurrent::run(&indexingPool(), [folders, cutoff] { return removeOrphans(folders, cutoff); });
    const QStringList removed = co_await removal;
    for (const QString& path : removed)
        logPrint(QStringLiteral("GAVRELLO: rimosso tmp orfano: %1").arg(path));
}

} // namespace gavrello
