/*
 * Converts between the stored variant alternatives. Numbers convert in both directions, and NULL
 * gives nullopt from each accessor.
 */
#include "catalogue/sqlvalue.h"

namespace gavrello {

std::optional<qint64> SqlValue::toInteger() const
{
    if (const auto* integer = std::get_if<qint64>(&m_value))
        return *integer;
    // The cast truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
    if (const auto* real = std::get_if<double>(&m_value))
        return qint64(*real);
    return std::nullopt;
}

std::optional<double> SqlValue::toReal() const
{
    if (const auto* real = std::get_if<double>(&m_value))
        return *real;
    if (const auto* integer = std::get_if<qint64>(&m_value))
        return double(*integer);
    return std::nullopt;
}

std::optional<QString> SqlValue::toText() const
{
    if (const auto* text = std::get_if<QString>(&m_value))
        return *text;
    if (const auto* integer = std::get_if<qint64>(&m_value))
        return QString::number(*integer);
    // Seventeen significant digits round-trip a double exactly. 0.1 becomes "0.10000000000000001".
    if (const auto* real = std::get_if<double>(&m_value))
        return QString::number(*real, 'g', 17);
    if (const auto* blob = std::get_if<QByteArray>(&m_value))
        return QString::fromUtf8(*blob);
    return std::nullopt;
}

} // namespace gavrello
