/*
 * Wraps one SQLiteCpp database handle that opens lazily, plus a cache of prepared statements keyed
 * by their SQL text. Every statement passes through prepared(), which opens the file on first use
 * (creating the schema), fetches or compiles the statement, rewinds it and binds the parameters.
 * Library exceptions are rethrown as DatabaseError carrying the SQL. close() drops the cached
 * statements together with the handle, since they belong to it. After shutdown(), database()
 * refuses to reopen the file.
 */
#include "catalogue/sqlconnection.h"

#include "catalogue/databaseerror.h"
#include "catalogue/schema.h"
#include "catalogue/sqlcursor.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>

namespace gavrello {

namespace {

// Another program holding the file briefly (a backup tool, the sqlite3 shell) is not an error.
constexpr int kBusyTimeoutMs = 5000;
// Statements are program constants, so the cache stays small; the cap guards against growth.
constexpr size_t kMaxCachedStatements = 128;

QString describe(const std::exception& error, const QString& sql)
{
    // simplified() folds multi-line SQL into one line, so the error message stays on one log line.
    return QString::fromUtf8(error.what()) + QStringLiteral(" — ") + sql.simplified();
}

void bind(SQLite::Statement& statement, const SqlParams& params)
{
    // SQLite numbers parameters from 1, and the values bind in list order.
    int index = 1;
    for (const SqlValue& param : params) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                // A NULL, a 64-bit integer, a double, a QString (bound as UTF-8 text) or, in the
                // last branch, a QByteArray bound as a blob.
                if constexpr (std::is_same_v<T, std::monostate>)
                    statement.bind(index);
                else if constexpr (std::is_same_v<T, qint64>)
                    statement.bind(index, static_cast<int64_t>(value));
                else if constexpr (std::is_same_v<T, double>)
                    statement.bind(index, value);
                else if constexpr (std::is_same_v<T, QString>)
                    statement.bind(index, value.toStdString());
                else
                    statement.bind(index, value.constData(), int(value.size()));
            },
            param.storage());
        ++index;
    }
}

} // namespace

SqlConnection::SqlConnection(QString filePath)
    : m_filePath(std::move(filePath))
{
}

SqlConnection::~SqlConnection()
{
    close();
}

SQLite::Database& SqlConnection::database()
{
    if (m_database)
        return *m_database;
    // Checked only when no handle is open, so shutdown() has to reset the handle as well as set
    // the flag.
    if (m_shutDown)
        throw DatabaseError(QStringLiteral("catalogo chiuso"));
    const QString folder = QFileInfo(m_filePath).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw DatabaseError(QStringLiteral("impossibile creare la cartella del catalogo %1").arg(folder));
    try {
        // Only the catalogue's thread uses the connection: SQLite need not lock around every call.
        m_database = std::make_unique<SQLite::Database>(m_filePath.toStdString(),
                                                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
        m_database->setBusyTimeout(kBusyTimeoutMs);
    } catch (const std::exception& e) {
        // Clearing the handle makes the next statement try the whole open again instead of using a
        // half-opened handle.
        m_database.reset();
        throw DatabaseError(QStringLiteral("impossibile aprire il catalogo %1: %2").arg(m_filePath, e.what()));
    }
    try {
        // m_database is already set here, so the schema's own statements reach database() again
        // and return at its first check instead of recursing.
        createSchemaIfNew(*this);
    } catch (const std::exception& e) {
        // The handle is dropped, so a later statement reopens the file and retries the schema,
        // unless shutdown() ran.
        close();
        throw DatabaseError(QStringLiteral("catalogo %1 non utilizzabile: %2").arg(m_filePath, e.what()));
    }
    return *m_database;
}

SQLite::Statement& SqlConnection::prepared(const QString& sql, const SqlParams& params)
{
    SQLite::Database& db = database();
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        // At the cap the whole cache is emptied, not one entry, and the statements are compiled
        // again as they are used.
        if (m_statements.size() >= kMaxCachedStatements)
            m_statements.clear();
        found = m_statements.emplace(sql, std::make_unique<SQLite::Statement>(db, sql.toStdString())).first;
    }
    SQLite::Statement& statement = *found->second;
    // reset() rewinds a statement that an earlier run or error may have left mid-step.
    // clearBindings() makes any parameter the new list does not cover NULL instead of the previous
    // value.
    statement.reset();
    statement.clearBindings();
    bind(statement, params);
    return statement;
}

void SqlConnection::execute(const QString& sql, const SqlParams& params)
{
    try {
        SQLite::Statement& statement = prepared(sql, params);
        while (statement.executeStep()) {
        }
        // Rewinding right away ends the statement's read, so it holds no lock while it sits in the
        // cache.
        statement.reset();
    } catch (const DatabaseError&) {
        // A DatabaseError, such as the one from opening the file, already has its message and is
        // passed on unchanged.
        throw;
    } catch (const std::exception& e) {
        throw DatabaseError(describe(e, sql));
    }
}

SqlRows SqlConnection::select(const QString& sql, const SqlParams& params)
{
    SqlRows rows;
    std::shared_ptr<QStringList> columns;
    forEachRow(sql, params, [&](const SqlCursor& row) {
        const int columnCount = row.columnCount();
        // The column names are read once, from the first row, and shared by every row. An empty
        // result gives no rows and no name list.
        if (!columns) {
            columns = std::make_shared<QStringList>();
            for (int i = 0; i < columnCount; ++i)
                columns->append(row.columnName(i));
        }
        std::vector<SqlValue> values;
        values.reserve(size_t(columnCount));
        for (int i = 0; i < columnCount; ++i)
            values.push_back(row.value(i));
        rows.emplace_back(columns, std::move(values));
    });
    return rows;
}

void SqlConnection::forEachRow(const QString& sql, const SqlParams& params,
                               const std::function<void(const SqlCursor&)>& onRow)
{
    try {
        SQLite::Statement& statement = prepared(sql, params);
        const SqlCursor cursor(statement);
        // The same cursor object serves every row; it reads whichever row the statement stands on.
        while (statement.executeStep())
            onRow(cursor);
        statement.reset();
    } catch (const DatabaseError&) {
        throw;
    } catch (const std::exception& e) {
        throw DatabaseError(describe(e, sql));
    }
}

int SqlConnection::changes()
{
    return database().getChanges();
}

void SqlConnection::begin()
{
    execute(QStringLiteral("BEGIN EXCLUSIVE"));
}

void SqlConnection::commit()
{
    execute(QStringLiteral("COMMIT"));
}

void SqlConnection::rollback() noexcept
{
    // SQLite ends the transaction by itself after some errors; then there is nothing to undo.
    if (!m_database || sqlite3_get_autocommit(m_database->getHandle()))
        return;
    // Errors are swallowed so that inTransaction rethrows the exception that caused the rollback,
    // not one from the rollback itself.
    try {
        execute(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
}

void SqlConnection::shutdown()
{
    // Set before close(), so nothing in between can open the file again.
    m_shutDown = true;
    close();
}

void SqlConnection::close()
{
    m_statements.clear();
    m_database.reset();
}

} // namespace gavrello
