#pragma once

#include "catalogue/sqlvalue.h"

#include <QStringList>

#include <memory>

namespace gavrello {

// One result row, read by column name. Reading a column the statement did not return is a
// programming error and throws, rather than looking like NULL.
class SqlRow {
public:
    SqlRow(std::shared_ptr<const QStringList> columns, std::vector<SqlValue> values);

    const SqlValue& value(QStringView column) const;
    std::optional<qint64> integer(QStringView column) const { return value(column).toInteger(); }
    std::optional<double> real(QStringView column) const { return value(column).toReal(); }
    std::optional<QString> text(QStringView column) const { return value(column).toText(); }
    bool isNull(QStringView column) const { return value(column).isNull(); }

    const QStringList& columns() const { return *m_columns; }
    const std::vector<SqlValue>& values() const { return m_values; }

private:
    std::shared_ptr<const QStringList> m_columns;
    std::vector<SqlValue> m_values;
};

using SqlRows = std::vector<SqlRow>;

} // namespace gavrello
