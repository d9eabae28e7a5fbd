/*
 * Builds SQL condition fragments as text by splicing the caller's column or expression names into
 * fixed LIKE patterns, for the caller to embed in its own queries.
 */
#include "phonelink/chatmediasql.h"

#include <QStringList>

namespace gavrello::chatmediasql {

QString name(const QString& column)
{
    QStringList patterns;
    // One pattern per prefix, e.g. column f.name and prefix IMG give f.name LIKE 'IMG-%-WA%'; the
    // ORed set is wrapped in parentheses so an AND around it binds to the whole.
    for (const char* prefix : {"IMG", "VID", "AUD", "STK", "PTT"})
        patterns << QStringLiteral("%1 LIKE '%2-%-WA%'").arg(column, QLatin1String(prefix));
    return QLatin1Char('(') + patterns.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QString place(const QString& path, const QString& folder)
{
    return QStringLiteral("(%1 LIKE '%WhatsApp%' OR %1 LIKE '%com.whatsapp%' OR %2 LIKE '%WhatsApp%')").arg(path, folder);
}

} // namespace gavrello::chatmediasql
