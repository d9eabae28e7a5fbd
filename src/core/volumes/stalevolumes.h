#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace gavrello {

class AppState;

// Volumes that were not scanned or not seen for too long; for a backup volume among them, the
// banner that asks for the drive.
class StaleVolumes {
public:
    // Preference: days after which a volume counts as stale (read, never written).
    static inline const QString kWarnDaysKey = QStringLiteral("backup_warn_days");
    static constexpr int kDefaultWarnDays = 7;

    // Counts them into `staleVolumeCount` and sets `warningText`.
    static QCoro::Task<> check(AppState& state);

    static bool isStale(std::optional<qint64> lastScanned, std::optional<qint64> lastSeen, qint64 now, int warnDays);
    // "{unsafe} file senza copia — disco backup non collegato ({when}): inseriscilo!"
    static QString bannerText(int unsafeCount, std::optional<qint64> lastSeen, qint64 now);
};

} // namespace gavrello
