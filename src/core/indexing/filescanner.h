#pragma once

#include <QStringView>

#include <optional>

namespace gavrello {

// Dates written into file names by cameras, phones and scanners.
class FileScanner {
public:
    // Epoch milliseconds of local midnight of the first "YYYY[-_]MM[-_]DD" in `fileName`, when
    // it is a plausible capture date (year 2000 to next year); days past the month's end roll
    // over. Only the first such group is tried.
    static std::optional<qint64> dateFromFilename(QStringView fileName);
};

} // namespace gavrello
