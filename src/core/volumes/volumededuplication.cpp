/*
 * Merges catalogued volumes that share a scan folder into one, inside a single database
 * transaction. Volumes are grouped by scan folder in the order they are read. In each group of two
 * or more, the most recently scanned volume is kept and the copy rows of the others are moved to
 * it. The other volumes' rows are then deleted and returned so they can be logged. Any exception
 * from the transaction is caught and logged.
 */
#include "volumes/volumededuplication.h"

#include "app/logservice.h"
#include "catalogue/appdatabase.h"

#include <QHash>

#include <algorithm>

namespace gavrello {

namespace {

// Volumes merged into another: they are gone once the transaction has committed.
std::vector<Volume> mergeVolumesWithOneScanRoot(SqlConnection& connection)
{
    // Groups by the scan folder text exactly as stored; two spellings of the same folder stay
    // apart.
    QHash<QString, std::vector<Volume>> byScanRoot;
    // QHash has no iteration order; this list keeps the order of first appearance, so groups are
    // handled in reading order.
    QStringList order;
    for (Volume& volume : readVolumes(connection)) {
        // Volumes without a scan folder are never grouped, so they are never merged.
        if (!volume.scanFrom)
            continue;
        if (!byScanRoot.contains(*volume.scanFrom))
            order << *volume.scanFrom;
        byScanRoot[*volume.scanFrom].push_back(std::move(volume));
    }
    std::vector<Volume> removed;
    for (const QString& scanRoot : order) {
        std::vector<Volume>& group = byScanRoot[scanRoot];
        // A single volume for a folder has nothing to merge with.
        if (group.size() < 2)
            continue;
        // Newest scan first; a volume never scanned counts as 0 and sinks to the end. The stable
        // sort keeps reading order among ties. Example: A (scanned at 300), B (never), C (500)
        // sort to C, A, B, so C is kept.
        std::stable_sort(group.begin(), group.end(), [](const Volume& a, const Volume& b) {
            return a.lastScanned.value_or(0) > b.lastScanned.value_or(0);
        });
        const QString kept = group.front().id;
        for (size_t i = 1; i < group.size(); ++i) {
            // The copies keep their device id: a copy's place is its volume first.
            connection.execute(QStringLiteral("UPDATE file_copies SET volume_id = ? WHERE volume_id = ?"),
                               {kept, group[i].id});
            // Deleted only after its copies were moved, so no copy row is left pointing at a
            // removed id.
            connection.execute(QStringLiteral("DELETE FROM volumes WHERE id = ?"), {group[i].id});
            removed.push_back(group[i]);
        }
    }
    // Returned by value: the callers get the removed rows even though the database no longer has
    // them.
    return removed;
}

} // namespace

// The task is created first, then awaited; the whole merge runs as one transaction on the
// connection the database gives it.
QCoro::Task<> deduplicateVolumes(AppDatabase& db)
{
    // Both the transaction and the logging sit inside the try. A failure is logged with the
    // exception's message and is not passed to the caller.
    try {
        QCoro::Task<std::vector<Volume>> merge = db.transaction(&mergeVolumesWithOneScanRoot);
        const std::vector<Volume> removed = co_await std::move(merge);
        for (const Volume& volume : removed)
            logPrint(QStringLiteral("Dedup volumi: rimosso %1 (%2)").arg(volume.label, volume.id));
    } catch (const std::exception& e) {
        logPrint(QStringLiteral("Dedup volumi error: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace gavrello
