#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace gavrello {

// What the EXIF block of a photo or video says about when and where it was taken.
struct ExifData {
    std::optional<QDateTime> dateTaken; // local date and time
    std::optional<double> lat;
    std::optional<double> lng;
};

// Reads capture date and GPS position from a file's EXIF. Never fails: anything unreadable
// gives absent values. Safe to call from several threads at once.
class ExifExtractor {
public:
    static ExifData extract(const QString& path);
    // The same over a whole file already in memory.
    static ExifData extractFromMemory(const QByteArray& file);

    // "YYYY:MM:DD HH:MM:SS" as a local date-time; out-of-range parts roll over. Any other shape
    // gives none, and so does the all-zero date that cameras write when they do not know it.
    static std::optional<QDateTime> parseDate(QStringView text);

    // Degrees, minutes and seconds as rationals (numerator, denominator); a zero denominator
    // makes the value absent.
    using Rational = std::pair<double, double>;
    static std::optional<double> coordinate(const std::array<Rational, 3>& parts);
};

} // namespace gavrello
