/*
 * Tests the pure rules of StaleVolumes, isStale and bannerText, against a fixed clock. It then
 * follows the whole path through the application state on a VolumesTest fixture: volumes are added
 * to its database, checkStaleVolumes runs, and the stale count and warning text are read back,
 * both with the default limit and after the warning-days preference is raised to ten.
 */
#include "volumes/stalevolumes.h"
#include "volumesfixture.h"

#include <QDateTime>

using namespace gavrello;
using test::await;

namespace {

constexpr qint64 kDayMs = 86'400'000;
// A fixed instant in milliseconds since the epoch, so the table cases never depend on the real
// clock.
const qint64 kNow = 1'700'000'000'000;

TEST(StaleVolumesRules, WhenAVolumeIsStale)
{
    struct Case {
        std::optional<qint64> lastScanned;
        std::optional<qint64> lastSeen;
        bool stale;
        const char* why;
    };
    // With a limit of 7 days, a scan exactly 7 × 86,400,000 ms old is still fresh, and one
    // millisecond older is stale. A missing scan or a missing sighting is stale on its own.
    const Case cases[] = {
        {kNow - kDayMs, kNow - kDayMs, false, "scanned and seen yesterday"},
        {std::nullopt, kNow, true, "never scanned"},
        {kNow, std::nullopt, true, "never seen"},
        {kNow - 7 * kDayMs, kNow, false, "exactly the limit is not beyond it"},
        {kNow - 7 * kDayMs - 1, kNow, true, "scanned just beyond the limit"},
        {kNow, kNow - 8 * kDayMs, true, "seen 8 days ago"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StaleVolumes::isStale(c.lastScanned, c.lastSeen, kNow, 7), c.stale) << c.why;
}

TEST(StaleVolumesRules, TheBannerSaysWhenTheBackupDriveWasLastSeen)
{
    struct Case {
        std::optional<qint64> lastSeen;
        QString when;
    };
    // Days are whole 24-hour spans. One millisecond short of a day is "oggi", exactly one day is
    // "ieri", and two days less 1 ms is still "ieri".
    const Case cases[] = {
        {std::nullopt, "mai collegato"},
        {kNow - kDayMs + 1, "oggi"},
        {kNow - kDayMs, "ieri"},
        {kNow - 2 * kDayMs + 1, "ieri"},
        {kNow - 2 * kDayMs, "2 giorni fa"},
        {kNow - 8 * kDayMs - 5, "8 giorni fa"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StaleVolumes::bannerText(12, c.lastSeen, kNow),
                  "12 file senza copia — disco backup non collegato (" + c.when + "): inseriscilo!");
}

class StaleVolumesTest : public test::VolumesTest {
protected:
    void add(const QString& id, bool isBackup, std::optional<qint64> lastSeen, bool ignored = false,
             std::optional<QString> scanFrom = QStringLiteral("/media/x"))
    {
        Volume volume;
        volume.id = id;
        volume.label = id;
        volume.type = "removable";
        volume.rootPath = "/media/" + id;
        volume.scanFrom = scanFrom;
        volume.ignored = ignored;
        volume.isBackup = isBackup;
        volume.lastSeen = lastSeen;
        // Every volume here counts as just scanned, so only lastSeen, ignored and scanFrom decide
        // staleness.
        volume.lastScanned = QDateTime::currentMSecsSinceEpoch();
        addVolume(volume);
    }
};

TEST_F(StaleVolumesTest, ABackupDriveAwayForEightDaysRaisesTheBanner)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Eight days and a minute away: stale under the default limit, but not once ten days are
    // allowed.
    add("backup", true, now - 8 * kDayMs - 60'000);
    add("archive", false, std::nullopt);
    add("fresh", true, now);
    add("ignored", true, std::nullopt, true);
    add("unscanned", true, std::nullopt, false, std::nullopt);
    state->setUnsafeCount(42);

    await(state->checkStaleVolumes());

    // The two are the backup away eight days and the archive never seen. The ignored volume and
    // the one without scanFrom are not counted, and "fresh" was seen now.
    EXPECT_EQ(state->staleVolumeCount(), 2);
    // The banner takes the unsafe count set above and the backup's last sighting; the archive is
    // no backup and does not shape it.
    EXPECT_EQ(state->warningText(), "42 file senza copia — disco backup non collegato (8 giorni fa): inseriscilo!");

    // Ten days allowed: nothing is stale any more but the volume never seen, and it is no backup.
    platform.preferences.setValue(StaleVolumes::kWarnDaysKey, 10);
    await(state->checkStaleVolumes());
    EXPECT_EQ(state->staleVolumeCount(), 1);
    EXPECT_EQ(state->warningText(), "");
}

} // namespace
