#pragma once

#include <QByteArray>

namespace gavrello {

class SqlConnection;

// The PC's catalogue as the last request of a sync cycle gets it back:
// {"status","pc_files","pc_tags","safe_ids","pending_deletions"}, keys in that order. PC files:
// every content but chat media, with its latest PC copy, its copy count and its present copies,
// changed after `lastSyncTs` (all of them for 0). Written out as the catalogue's rows are read,
// on the catalogue's thread: neither the rows nor a JSON tree of a whole catalogue are ever
// held in memory.
struct MergeAnswer {
    QByteArray json;
    qint64 characters = 0; // the text's length in UTF-16 units, as the log reports it
    qsizetype pcFiles = 0;
    qsizetype tags = 0;
    qsizetype safeIds = 0;
    qsizetype presentCopies = 0; // of every content, chat media included

    static MergeAnswer write(SqlConnection& connection, qint64 lastSyncTs);
};

} // namespace gavrello
