/*
 * Runs catalogue requests on a pool of exactly one thread. select, execute and the volume helpers
 * each hand a lambda to run, which executes it there and returns a task the Qt-loop caller
 * co_awaits. With a single thread, requests never overlap and run in the order they were queued.
 * The destructor calls shutdown, which lets queued work finish before the connection is shut down.
 */
#include "catalogue/appdatabase.h"

#include "platform/standardfolders.h"

namespace gavrello {

AppDatabase::AppDatabase(QString filePath)
    : m_connection(std::make_shared<SqlConnection>(std::move(filePath)))
    , m_thread(std::make_unique<QThreadPool>())
{
    // One thread, kept for the life of the catalogue: requests run one at a time, in order.
    m_thread->setMaxThreadCount(1);
    // A timeout of -1 means the idle thread never expires, so every request runs on the same
    // thread for the catalogue's whole life.
    m_thread->setExpiryTimeout(-1);
}

AppDatabase::~AppDatabase()
{
    shutdown();
}

void AppDatabase::shutdown()
{
    // Waiting first means no queued request can reach a connection that has already been shut
    // down.
    m_thread->waitForDone();
    m_connection->shutdown();
}

QString AppDatabase::defaultPath(const StandardFolders& folders)
{
    return folders.dataFolder() + QStringLiteral("/gavrello.db");
}

QCoro::Task<SqlRows> AppDatabase::select(QString sql, SqlParams params)
{
    // The SQL text and parameters are moved into the lambda, because the request runs after this
    // call has returned.
    return run([sql = std::move(sql), params = std::move(params)](SqlConnection& connection) {
        return connection.select(sql, params);
    });
}

QCoro::Task<> AppDatabase::execute(QString sql, SqlParams params)
{
    return run([sql = std::move(sql), params = std::move(params)](SqlConnection& connection) {
        connection.execute(sql, params);
    });
}

QCoro::Task<std::vector<Volume>> AppDatabase::volumes()
{
    return run([](SqlConnection& connection) { return readVolumes(connection); });
}

QCoro::Task<std::optional<Volume>> AppDatabase::volumeWhere(QString condition, SqlParams params)
{
    return run([condition = std::move(condition), params = std::move(params)](SqlConnection& connection) {
        return readVolumeWhere(connection, condition, params);
    });
}

QCoro::Task<> AppDatabase::insertVolume(Volume volume)
{
    return run([volume = std::move(volume)](SqlConnection& connection) { gavrello::insertVolume(connection, volume); });
}

QCoro::Task<> AppDatabase::updateVolumes(VolumeChanges changes, QString condition, SqlParams params)
{
    return run([changes = std::move(changes), condition = std::move(condition),
                params = std::move(params)](SqlConnection& connection) {
        updateVolumesWhere(connection, changes, condition, params);
    });
}

QCoro::Task<> AppDatabase::close()
{
    // Goes through the queue like any other request, so it runs only after earlier requests
    // finish.
    return run([](SqlConnection& connection) { connection.close(); });
}

} // namespace gavrello
