#pragma once

#include <QStringList>

namespace gavrello {

class SqlConnection;
struct MergeRequest;

// What a merge reads and writes in the catalogue; each runs on the catalogue thread.
class MergeCatalogue {
public:
    // Deleted everywhere: the distinct non-empty paths of every copy of these contents on the
    // PC's volumes (backup volumes included). A phone copy's path is the phone's own text: it
    // names no file of the PC, and must never make the PC delete one.
    static QStringList copyPaths(SqlConnection& connection, const QStringList& hashes);
    // Deleted everywhere: each content leaves the catalogue and becomes a pending deletion,
    // so the backup volumes and the phone learn of it.
    static void removeEverywhere(SqlConnection& connection, const QStringList& hashes, qint64 now);

    // The phone's side of the catalogue, in the caller's transaction: on the last request of a
    // cycle the chat media and the phone's own deletions go; then the phone's files, its copies
    // (dated `now`) and its tags.
    static void apply(SqlConnection& connection, const MergeRequest& request, qint64 now);
};

} // namespace gavrello
