#pragma once

#include "phonelink/uploadrequest.h"

#include <QString>

#include <optional>
#include <vector>

namespace gavrello {

class SqlConnection;
struct Volume;

// A file from the phone, now stored on the PC.
struct StoredUpload {
    UploadedFile file;
    QString hash;
    QString deviceId;
    QString path;
    qint64 now = 0;
};

// What the upload channel reads and writes in the catalogue; each runs on the catalogue thread.
class UploadCatalogue {
public:
    // The mapped file named `name` with `size`; none when there is none. Several are an error:
    // the phone's file cannot be told apart.
    static std::optional<qint64> fileWithNameAndSize(SqlConnection& connection, const QString& name,
                                                     std::optional<qint64> size);
    // The phone's position goes to the mapped files of its name and size that have none.
    static void positionNamesakes(SqlConnection& connection, const UploadedFile& file);
    // A known file takes the identity hash the phone computed; its tags go with it.
    static void takeOverHash(SqlConnection& connection, qint64 mappedFileId, const QString& hash);
    // The mapped file (position-only upsert; its namesakes without a position take the phone's),
    // its copy on the PC volume holding it and the phone's copy.
    static void recordStoredFile(SqlConnection& connection, const StoredUpload& upload);

    // The volume whose scan folder holds `path`: the longest matching scan folder of the
    // volumes not ignored, compared without case, whole folder names only.
    static std::optional<QString> volumeIdForPath(const std::vector<Volume>& volumes, const QString& path);
};

} // namespace gavrello
