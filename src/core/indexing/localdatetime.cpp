/*
 * Builds a local date-time from six possibly out-of-range numbers. It folds the month into the
 * year, splits the time into whole days plus a time of day, and adds the days to the first of the
 * month.
 */
#include "indexing/localdatetime.h"

#include <cstdlib>

namespace gavrello {

namespace {

// Far beyond any real date, small enough that the arithmetic below cannot overflow.
constexpr qint64 kLargestPart = 1'000'000'000;
constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

// Rounds toward minus infinity: floorDiv(-1, 12) is -1, where plain / gives 0.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

} // namespace

std::optional<QDateTime> localDateTime(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute,
                                       qint64 second)
{
    for (const qint64 part : {year, month, day, hour, minute, second}) {
        if (std::llabs(part) > kLargestPart)
            return std::nullopt;
    }
    const qint64 monthIndex = month - 1;
    // Example: month 0 gives monthIndex -1, yearShift -1 and month 12 of the year before. Month 13
    // gives month 1 of the next year.
    const qint64 yearShift = floorDiv(monthIndex, 12);
    const QDate firstOfMonth(int(year + yearShift), int(monthIndex - yearShift * 12 + 1), 1);
    if (!firstOfMonth.isValid())
        return std::nullopt;
    const qint64 seconds = hour * 3600 + minute * 60 + second;
    // Negative time rolls back a day: second -1 gives dayShift -1 and a time of 86,399 s, which is
    // 23:59:59 of the previous day.
    const qint64 dayShift = floorDiv(seconds, kSecondsPerDay);
    const QDate date = firstOfMonth.addDays(day - 1 + dayShift);
    if (!date.isValid())
        return std::nullopt;
    const QTime time = QTime::fromMSecsSinceStartOfDay(int((seconds - dayShift * kSecondsPerDay) * 1000));
    QDateTime result(date, time, Qt::LocalTime);
    // A wall time skipped by a daylight-saving change: count on from midnight instead.
    if (!result.isValid())
        result = QDateTime(date, QTime(0, 0), Qt::LocalTime).addMSecs(time.msecsSinceStartOfDay());
    if (!result.isValid())
        return std::nullopt;
    return result;
}

} // namespace gavrello
