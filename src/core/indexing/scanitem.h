#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace gavrello {

// One new file found by a scan, ready to be written to the catalogue.
struct ScanItem {
    QString hash;
    QString name;
    QString path; // also what the checkpoint remembers
    QString folder;
    QString mediaType;
    qint64 size = 0;
    qint64 createdAt = 0;
    std::optional<double> lat;
    std::optional<double> lng;
};

using ScanBatch = std::vector<ScanItem>;

} // namespace gavrello
