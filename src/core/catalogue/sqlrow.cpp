/*
 * Holds one row's values alongside a column-name list that all rows of the same result share, and
 * looks values up by name.
 */
#include "catalogue/sqlrow.h"

#include "catalogue/databaseerror.h"

namespace gavrello {

SqlRow::SqlRow(std::shared_ptr<const QStringList> columns, std::vector<SqlValue> values)
    : m_columns(std::move(columns))
    , m_values(std::move(values))
{
}

const SqlValue& SqlRow::value(QStringView column) const
{
    // A linear search, so with duplicate column names the first one wins.
    for (qsizetype i = 0; i < m_columns->size(); ++i) {
        if (m_columns->at(i) == column)
            return m_values[size_t(i)];
    }
    throw DatabaseError(QStringLiteral("colonna assente nel risultato: ") + column.toString());
}

} // namespace gavrello
