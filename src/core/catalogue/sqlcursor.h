#pragma once

#include "catalogue/sqlvalue.h"

#include <QByteArrayView>

namespace SQLite {
class Statement;
} // namespace SQLite

namespace gavrello {

// The row a statement stands on, read by column index straight from SQLite. For reads of a whole
// table, where building a SqlRow for every row would cost more than the query itself. Valid only
// while the callback that receives it runs.
class SqlCursor {
public:
    explicit SqlCursor(SQLite::Statement& statement) : m_statement(statement) {}

    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int column) const;
    bool isText(int column) const;
    // The same conversions as SqlValue's.
    SqlValue value(int column) const;
    std::optional<qint64> integer(int column) const { return value(column).toInteger(); }
    std::optional<double> real(int column) const { return value(column).toReal(); }
    std::optional<QString> text(int column) const;
    // A text's UTF-8 bytes without copying them; empty for NULL or a value that is not text.
    // They change when the cursor moves.
    QByteArrayView utf8(int column) const;

private:
    SQLite::Statement& m_statement;
};

} // namespace gavrello
