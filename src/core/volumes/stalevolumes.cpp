/*
 * Decides which catalogued volumes are stale and turns that into application state. A volume is
 * stale when it was last scanned, or last seen, more than a configured number of days ago, or
 * never. check reads the scan settings and every non-ignored volume that has a scan folder. It
 * counts the stale ones and, when one of them is a backup volume, writes an Italian banner asking
 * for that drive. Both results go into AppState together, and an empty banner is set when no stale
 * backup exists.
 */
#include "volumes/stalevolumes.h"

#include "app/appstate.h"
#include "catalogue/appdatabase.h"
#include "platform/platform.h"
#include "platform/preferencestore.h"

#include <QDateTime>

namespace gavrello {

namespace {

// One day in milliseconds (24 × 60 × 60 × 1000), the unit of all the timestamps compared here.
constexpr qint64 kDayMs = 86'400'000;

// A missing preference or one that does not parse as an integer falls back to kDefaultWarnDays
// (7).
int warnDays(const PreferenceStore& preferences)
{
    bool ok = false;
    const int days = preferences.value(StaleVolumes::kWarnDaysKey).toInt(&ok);
    return ok ? days : StaleVolumes::kDefaultWarnDays;
}

} // namespace

// Either timestamp being absent makes the volume stale on its own. Example: with warnDays 7 the
// limit is 604,800,000 ms, so a volume seen exactly 7 days ago is not stale, since the test is
// strictly greater.
bool StaleVolumes::isStale(std::optional<qint64> lastScanned, std::optional<qint64> lastSeen, qint64 now, int warnDays)
{
    // Widened to qint64 before multiplying, so large day counts do not overflow int.
    const qint64 limit = qint64(warnDays) * kDayMs;
    return !lastScanned || now - *lastScanned > limit || !lastSeen || now - *lastSeen > limit;
}

// Whole days are counted by truncating division. A drive last seen 1.9 days ago gives 1, so the
// banner says "ieri" (yesterday).
QString StaleVolumes::bannerText(int unsafeCount, std::optional<qint64> lastSeen, qint64 now)
{
    QString when;
    if (!lastSeen) {
        when = QStringLiteral("mai collegato");
    } else {
        const qint64 days = (now - *lastSeen) / kDayMs;
        // 0 → "oggi", 1 → "ieri", otherwise "N giorni fa".
        when = days == 0 ? QStringLiteral("oggi") : days == 1 ? QStringLiteral("ieri") : QStringLiteral("%1 giorni fa").arg(days);
    }
    return QStringLiteral("%1 file senza copia — disco backup non collegato (%2): inseriscilo!").arg(unsafeCount).arg(when);
}

// Reads the preference before awaiting the query, then does one pass over the rows with a single
// timestamp, so every row is judged against the same "now".
QCoro::Task<> StaleVolumes::check(AppState& state)
{
    const int days = warnDays(state.platform().preferences);
    // Ignored volumes and volumes without a scan folder are left out of both the count and the
    // banner.
    const SqlRows rows = co_await state.db().select(QStringLiteral(
        "SELECT last_scanned, last_seen, is_backup FROM volumes WHERE ignored = 0 AND scan_from IS NOT NULL"));
    // The state may have been disposed while the query ran; nothing more may be written into it.
    if (state.isDisposed())
        co_return;
    // Taken after the query returns, so the wait for the database does not shorten anyone's age.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int stale = 0;
    QString banner;
    for (const SqlRow& row : rows) {
        const std::optional<qint64> lastSeen = row.integer(u"last_seen");
        if (!isStale(row.integer(u"last_scanned"), lastSeen, now, days))
            continue;
        ++stale;
        // With several stale backup volumes, the last one read gives the text.
        if (row.integer(u"is_backup").value_or(0) != 0)
            banner = bannerText(state.unsafeCount(), lastSeen, now);
    }
    // The count covers every stale volume, backup or not. The banner is set even when empty, which
    // replaces any earlier warning text.
    state.setStaleVolumeCount(stale);
    state.setWarningText(banner);
}

} // namespace gavrello
