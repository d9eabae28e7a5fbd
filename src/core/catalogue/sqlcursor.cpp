/*
 * Converts the column values of the row a SQLite statement currently stands on, reading them
 * directly from the statement. The cursor keeps only a reference and no data of its own, so every
 * call reads the live row.
 */
#include "catalogue/sqlcursor.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

namespace gavrello {

int SqlCursor::columnCount() const
{
    return m_statement.getColumnCount();
}

QString SqlCursor::columnName(int column) const
{
    return QString::fromUtf8(m_statement.getColumnName(column));
}

bool SqlCursor::isNull(int column) const
{
    return m_statement.isColumnNull(column);
}

bool SqlCursor::isText(int column) const
{
    return m_statement.getColumn(column).getType() == SQLITE_TEXT;
}

SqlValue SqlCursor::value(int column) const
{
    const SQLite::Column value = m_statement.getColumn(column);
    // The conversion follows the storage class of the value itself, not the column's declared
    // type. NULL and any unknown class give a null SqlValue.
    switch (value.getType()) {
    case SQLITE_INTEGER:
        return SqlValue(qint64(value.getInt64()));
    case SQLITE_FLOAT:
        return SqlValue(value.getDouble());
    case SQLITE_TEXT:
        return SqlValue(QString::fromUtf8(value.getText(), value.getBytes()));
    case SQLITE_BLOB:
        return SqlValue(QByteArray(static_cast<const char*>(value.getBlob()), value.getBytes()));
    default:
        return SqlValue();
    }
}

std::optional<QString> SqlCursor::text(int column) const
{
    const SQLite::Column value = m_statement.getColumn(column);
    // Text skips building a SqlValue. Any other class falls back to SqlValue's conversions: a
    // number becomes its decimal text, a blob is decoded as UTF-8, and NULL gives nullopt.
    if (value.getType() == SQLITE_TEXT)
        return QString::fromUtf8(value.getText(), value.getBytes());
    return this->value(column).toText();
}

QByteArrayView SqlCursor::utf8(int column) const
{
    const SQLite::Column value = m_statement.getColumn(column);
    if (value.getType() != SQLITE_TEXT)
        return {};
    // The view points into SQLite's own buffer, and no copy is made.
    return QByteArrayView(value.getText(), value.getBytes());
}

} // namespace gavrello
