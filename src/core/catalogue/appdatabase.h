#pragma once

#include "catalogue/databaseerror.h"
#include "catalogue/sqlconnection.h"
#include "catalogue/volume.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <type_traits>

namespace gavrello {

class StandardFolders;

// The catalogue. Its one connection lives on a thread of its own and runs one request at a
// time, in the order they were made; callers on the Qt loop co_await the results. A
// transaction is a function run there as one unit, so nothing interleaves inside it.
class AppDatabase {
public:
    explicit AppDatabase(QString filePath);
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    // `gavrello.db` in the data folder.
    static QString defaultPath(const StandardFolders& folders);
    const QString& filePath() const { return m_connection->filePath(); }

    QCoro::Task<SqlRows> select(QString sql, SqlParams params = {});
    QCoro::Task<> execute(QString sql, SqlParams params = {});

    // Runs `fn(SqlConnection&)` on the catalogue thread; its result or exception comes back.
    template <typename Fn>
    auto run(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, SqlConnection&>>;
    // The same inside one exclusive transaction, rolled back if `fn` throws.
    template <typename Fn>
    auto transaction(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, SqlConnection&>>;

    QCoro::Task<std::vector<Volume>> volumes();
    QCoro::Task<std::optional<Volume>> volumeWhere(QString condition, SqlParams params);
    QCoro::Task<> insertVolume(Volume volume);
    QCoro::Task<> updateVolumes(VolumeChanges changes, QString condition, SqlParams params);

    // Closes the file; a later statement opens it again.
    QCoro::Task<> close();
    // Waits for the request in flight and closes the file for good: later requests fail.
    void shutdown();

private:
    template <typename T>
    struct Outcome {
        std::shared_ptr<T> value; // shared: the future hands results out by copy
        std::exception_ptr error;
    };
    template <typename Result, typename Stored>
    static QCoro::Task<Result> awaitOutcome(QFuture<Outcome<Stored>> future);

    std::shared_ptr<SqlConnection> m_connection;
    std::unique_ptr<QThreadPool> m_thread;
};

template <typename Fn>
auto AppDatabase::run(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, SqlConnection&>>
{
    using Result = std::invoke_result_t<Fn&, SqlConnection&>;
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    // Not a coroutine itself: g++ 12 mishandles by-value coroutine parameters moved into a
    // lambda, so only the awaiting of the finished future is one.
    return awaitOutcome<Result>(QtConcurrent::run(
        m_thread.get(), [connection = m_connection, fn = std::move(fn)]() mutable {
            Outcome<Stored> result;
            try {
                if constexpr (std::is_void_v<Result>) {
                    fn(*connection);
                    result.value = std::make_shared<bool>(true);
                } else {
                    result.value = std::make_shared<Stored>(fn(*connection));
                }
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        }));
}

template <typename Result, typename Stored>
QCoro::Task<Result> AppDatabase::awaitOutcome(QFuture<Outcome<Stored>> future)
{
    const Outcome<Stored> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome.value);
}

template <typename Fn>
auto AppDatabase::transaction(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, SqlConnection&>>
{
    return run([fn = std::move(fn)](SqlConnection& connection) mutable {
        return connection.inTransaction([&](SqlConnection& c) { return fn(c); });
    });
}

} // namespace gavrello
