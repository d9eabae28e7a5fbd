#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace gavrello {

// One SQL value: NULL, integer, real, text or blob. It converts implicitly from the C++ types
// the program binds, so a parameter list reads like the statement's own values.
class SqlValue {
public:
    using Storage = std::variant<std::monostate, qint64, double, QString, QByteArray>;

    SqlValue() = default;
    SqlValue(std::nullopt_t) {}
    SqlValue(int value) : m_value(qint64(value)) {}
    SqlValue(qint64 value) : m_value(value) {}
    SqlValue(bool value) : m_value(qint64(value ? 1 : 0)) {}
    SqlValue(double value) : m_value(value) {}
    SqlValue(const QString& value) : m_value(value) {}
    SqlValue(const char* value) : m_value(QString::fromUtf8(value)) {}
    SqlValue(const QByteArray& value) : m_value(value) {}
    template <typename T>
    SqlValue(const std::optional<T>& value)
    {
        if (value)
            *this = SqlValue(*value);
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    // Numbers convert between integer and real; text is never parsed as a number.
    std::optional<qint64> toInteger() const;
    std::optional<double> toReal() const;
    std::optional<QString> toText() const;

    const Storage& storage() const { return m_value; }
    bool operator==(const SqlValue& other) const = default;

private:
    Storage m_value;
};

using SqlParams = std::vector<SqlValue>;

} // namespace gavrello
