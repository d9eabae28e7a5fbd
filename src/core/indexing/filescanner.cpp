/*
 * Finds a plausible date in a file name with one regular expression and turns it into local
 * midnight through localDateTime.
 */
#include "indexing/filescanner.h"

#include "indexing/localdatetime.h"

#include <QRegularExpression>

namespace gavrello {

namespace {
constexpr int kFirstPlausibleYear = 2000;
} // namespace

std::optional<qint64> FileScanner::dateFromFilename(QStringView fileName)
{
    static const QRegularExpression kDate(QStringLiteral("([0-9]{4})[_\\-]?([0-9]{2})[_\\-]?([0-9]{2})"));
    const QRegularExpressionMatch match = kDate.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const int year = match.capturedView(1).toInt();
    const int month = match.capturedView(2).toInt();
    const int day = match.capturedView(3).toInt();
    // The upper year bound follows the current clock, so the same name can pass or fail depending
    // on when it is scanned. "12345678" matches, but its year 1234 fails.
    if (year < kFirstPlausibleYear || year > QDate::currentDate().year() + 1 || month < 1 || month > 12 || day < 1
        || day > 31)
        return std::nullopt;
    const std::optional<QDateTime> midnight = localDateTime(year, month, day);
    if (!midnight)
        return std::nullopt;
    return midnight->toMSecsSinceEpoch();
}

} // namespace gavrello
