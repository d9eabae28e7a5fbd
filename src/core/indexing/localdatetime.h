#pragma once

#include <QDateTime>

#include <optional>

namespace gavrello {

// The local date-time of six calendar numbers, rolling out-of-range parts over as calendar
// arithmetic does (31 February 2023 is 3 March 2023, hour 24 is midnight of the next day).
// None when the result is outside what the calendar can represent.
std::optional<QDateTime> localDateTime(qint64 year, qint64 month, qint64 day, qint64 hour = 0, qint64 minute = 0,
                                       qint64 second = 0);

} // namespace gavrello
