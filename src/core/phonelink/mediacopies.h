#pragma once

#include <QCoroTask>
#include <QString>

#include <vector>

namespace gavrello {

class AppDatabase;

// A copy of a content that the media routes may serve: status 'ok' or 'local' and a path
// (phone copies, which have none on the PC, are never candidates).
struct MediaCopy {
    QString path;
    QString name;      // the content's name
    QString mediaType; // the content's media type
};

enum class CopyOrder {
    HomeFirst,      // copies under the home folder first (/image, /download)
    Preferred,      // the preferred-copy order: non-backup volumes, then the home folder
    NonBackupFirst, // copies on non-backup volumes first (the video attempts)
};

// A copy that can be served now: a regular file (a FIFO or a device would hang the decoder
// that opens it).
bool isPresentFile(const QString& path);

// The copies of the content with identity hash `hash`, in `order`; equals keep the order in
// which they were recorded. `home` is the user's home folder.
QCoro::Task<std::vector<MediaCopy>> mediaCopiesOf(AppDatabase& db, QString hash, CopyOrder order, QString home);

} // namespace gavrello
