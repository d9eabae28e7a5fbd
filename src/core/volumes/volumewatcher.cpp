/*
 * Finds drives by listing them on a one-thread pool and hands each newly found drive to
 * VolumeRegistry. start waits a short delay before an initial pass over every drive, marked as
 * present at start-up, and then polls on a timer. Each poll compares the root paths it lists with
 * those stored in AppState at the last listing, and checks only the new ones, marked as plugged
 * in. m_polling skips a timer tick while a poll's listing is still running.
 */
#include "volumes/volumewatcher.h"

#include "app/appstate.h"
#include "app/detachedtask.h"
#include "app/logservice.h"
#include "platform/platform.h"
#include "volumes/volumeregistry.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace gavrello {

namespace {

// Drives are told apart here by root path alone.
QStringList rootPathsOf(const std::vector<Drive>& drives)
{
    QStringList roots;
    for (const Drive& drive : drives)
        roots << drive.rootPath;
    return roots;
}

// Formats the list for the log as "[a, b]".
QString listText(const QStringList& roots)
{
    return QLatin1Char('[') + roots.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

VolumeWatcher::VolumeWatcher(AppState& state, VolumeRegistry& registry)
    : m_state(state)
    , m_registry(registry)
{
    // One thread: listings run one after another and never overlap.
    m_listingThread.setMaxThreadCount(1);
    // A tick that comes while a listing is still running is dropped, not queued.
    connect(&m_pollTimer, &QTimer::timeout, this, [this] {
        if (!m_state.isDisposed() && !m_polling)
            startDetached(scanVolumes());
    });
}

// The poll timer starts at once and fires first after one poll interval; the initial pass runs
// after its own delay.
void VolumeWatcher::start()
{
    if (m_started)
        return;
    m_started = true;
    QTimer::singleShot(m_timings.initialDelay, this, [this] {
        if (!m_state.isDisposed())
            startDetached(initialPass());
    });
    m_pollTimer.start(m_timings.pollInterval);
}

// The listing can block, for example on a network share, so it runs off the event loop. The lambda
// holds only a pointer to the drive source, never the watcher.
QCoro::Task<std::vector<Drive>> VolumeWatcher::listDrives()
{
    const DriveSource* source = &m_state.platform().drives;
    QFuture<std::vector<Drive>> listing = QtConcurrent::run(&m_listingThread, [source] { return source->listDrives(); });
    std::vector<Drive> drives = co_await listing;
    co_return drives;
}

QCoro::Task<> VolumeWatcher::initialPass()
{
    const std::vector<Drive> drives = co_await listDrives();
    if (m_state.isDisposed())
        co_return;
    const QStringList roots = rootPathsOf(drives);
    // Known drives are stored before the checks, so a poll during the checks does not see these
    // drives as new.
    m_state.setKnownDrives(roots);
    logPrint(QStringLiteral("Drive iniziali: ") + listText(roots));
    // Drives are checked one at a time, and the loop stops if the state is disposed between two of
    // them.
    for (const Drive& drive : drives) {
        if (m_state.isDisposed())
            co_return;
        co_await m_registry.checkAndRegisterVolume(drive, Connection::AtStartup);
    }
}

QCoro::Task<> VolumeWatcher::scanVolumes()
{
    m_polling = true;
    std::vector<Drive> drives;
    // m_polling is reset on both paths. A failed listing still rethrows, but it does not stop all
    // later polls.
    try {
        drives = co_await listDrives();
    } catch (...) {
        m_polling = false;
        throw;
    }
    m_polling = false;
    if (m_state.isDisposed())
        co_return;
    // Read before it is overwritten: a drive counts as new only when its root path is absent from
    // the previous listing.
    const QStringList known = m_state.knownDrives();
    const QStringList roots = rootPathsOf(drives);
    // Drives that went away simply drop out of the known list, and nothing is done for them.
    m_state.setKnownDrives(roots);
    std::vector<Drive> plugged;
    for (const Drive& drive : drives) {
        if (!known.contains(drive.rootPath))
            plugged.push_back(drive);
    }
    // An unchanged set of drives ends the poll without logging.
    if (plugged.empty())
        co_return;
    logPrint(QStringLiteral("Nuovi drive rilevati: ") + listText(rootPathsOf(plugged)));
    for (const Drive& drive : plugged) {
        if (m_state.isDisposed())
            co_return;
        co_await m_registry.checkAndRegisterVolume(drive, Connection::Reconnect);
    }
}

} // namespace gavrello
