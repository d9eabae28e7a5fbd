#pragma once

#include "catalogue/queries.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace gavrello {

// One file of the phone's catalogue: the content as the full upsert records it (owned by the
// request's device) and where it lies on the phone.
struct MergeFile {
    queries::MappedFileRecord content;
    QString path;
    QString folder;
};

struct MergeTag {
    QString fileId;
    QString tag;
};

// One `/merge` request: the phone's files, tags and deletions, with the defaults of absent keys.
struct MergeRequest {
    QString deviceId;
    std::vector<MergeFile> files;
    std::vector<MergeTag> tags;
    bool isLast = true;
    qint64 lastSyncTs = 0;
    QStringList deletedIds;
    QStringList deletedEverywhereIds;

    // Throws Error on a body that is not a JSON object, "files" missing or not a list of
    // objects, a file without a text "id", a tag without a text "file_id" and "tag", or a
    // value of the wrong type.
    static MergeRequest parse(const QByteArray& body);
};

} // namespace gavrello
