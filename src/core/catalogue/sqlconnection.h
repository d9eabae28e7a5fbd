#pragma once

#include "catalogue/sqlrow.h"

#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace gavrello {

class SqlCursor;

// The one SQLite connection of the catalogue, used from the catalogue's own thread only.
// The file is opened, and its schema created, by the first statement.
class SqlConnection {
public:
    explicit SqlConnection(QString filePath);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    const QString& filePath() const { return m_filePath; }

    void execute(const QString& sql, const SqlParams& params = {});
    SqlRows select(const QString& sql, const SqlParams& params = {});
    // Hands each result row to `onRow` as it is read, without building a SqlRow for it.
    void forEachRow(const QString& sql, const SqlParams& params, const std::function<void(const SqlCursor&)>& onRow);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes();

    // Runs `fn` between BEGIN EXCLUSIVE and COMMIT; any exception rolls everything back.
    template <typename Fn>
    auto inTransaction(Fn&& fn) -> decltype(fn(*this));

    // The next statement opens the file again.
    void close();
    // Closes the file for good: every later statement fails.
    void shutdown();

private:
    SQLite::Database& database();
    SQLite::Statement& prepared(const QString& sql, const SqlParams& params);
    void begin();
    void commit();
    void rollback() noexcept;

    const QString m_filePath;
    std::unique_ptr<SQLite::Database> m_database;
    bool m_shutDown = false;
    // By the statement's own text: no conversion of it before each run.
    std::unordered_map<QString, std::unique_ptr<SQLite::Statement>> m_statements;
};

template <typename Fn>
auto SqlConnection::inTransaction(Fn&& fn) -> decltype(fn(*this))
{
    begin();
    try {
        if constexpr (std::is_void_v<decltype(fn(*this))>) {
            fn(*this);
            commit();
        } else {
            auto result = fn(*this);
            commit();
            return result;
        }
    } catch (...) {
        rollback();
        throw;
    }
}

} // namespace gavrello
