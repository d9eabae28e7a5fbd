#pragma once

// Failure messages show Qt strings as text rather than as arrays of UTF-16 code units.

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *out << (i ? ",\n  " : "\n  ") << '"' << list[i].toStdString() << '"';
    *out << "\n}";
}
