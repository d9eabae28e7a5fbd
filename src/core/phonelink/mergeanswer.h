#pragma once

#include "catalogue/sqlrow.h"

#include <QByteArray>

namespace gavrello {

// The PC's catalogue as the last request of a sync cycle gets it back.
struct MergeAnswer {
    SqlRows pcFiles;
    SqlRows tags;
    SqlRows safeHashes;
    SqlRows copies;
    SqlRows pendingDeletions;

    struct Encoded {
        QByteArray json;
        qint64 characters = 0; // the text's length in UTF-16 units, as the log reports it
    };
    // {"status","pc_files","pc_tags","safe_ids","pending_deletions"}, keys in that order.
    // Written piece by piece: a whole catalogue never exists as a JSON tree in memory.
    Encoded encode() const;
};

} // namespace gavrello
