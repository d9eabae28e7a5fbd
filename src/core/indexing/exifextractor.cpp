/*
 * Reads capture date and GPS position from EXIF through exiv2, from a path or from bytes in
 * memory. Both entry points run the one-time library set-up, open an image and hand it to
 * fromImage. fromImage picks the date tag, parses it with parseDate, and turns the GPS
 * degree-minute-second triples into signed decimals with coordinate. Any exception is caught and
 * gives an empty ExifData.
 */
#include "indexing/exifextractor.h"

#include "indexing/localdatetime.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace gavrello {

namespace {

const QString kSouth = QStringLiteral("S");
const QString kWest = QStringLiteral("W");

// Exiv2's global set-up is not thread-safe; do it once before the first read.
void initialiseExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        // HEIC/AVIF live in ISO media boxes, which exiv2 reads only when asked to.
        Exiv2::enableBMFF(true);
    });
}

std::optional<QString> text(const Exiv2::ExifData& exif, const char* key)
{
    // The tag's value as trimmed text, or none when the tag is missing.
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end())
        return std::nullopt;
    return QString::fromStdString(found->toString()).trimmed();
}

std::optional<double> coordinateOf(const Exiv2::ExifData& exif, const char* key, const char* referenceKey,
                                   const QString& negativeReference)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    // Only a three-part degrees/minutes/seconds value is accepted; any other count gives none.
    if (found == exif.end() || found->count() != 3)
        return std::nullopt;
    std::array<ExifExtractor::Rational, 3> parts;
    for (long i = 0; i < 3; ++i) {
        const Exiv2::Rational value = found->toRational(i);
        parts[size_t(i)] = {double(value.first), double(value.second)};
    }
    std::optional<double> value = ExifExtractor::coordinate(parts);
    // Only an exact "S" for latitude or "W" for longitude flips the sign. A missing or different
    // reference leaves the value positive.
    if (value && text(exif, referenceKey) == negativeReference)
        value = -*value;
    return value;
}

ExifData fromImage(const std::unique_ptr<Exiv2::Image>& image)
{
    if (!image)
        return {};
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    if (exif.empty())
        return {};
    ExifData result;
    // DateTimeOriginal wins when present. Image.DateTime is read only when that tag is missing,
    // not when it is present but fails to parse.
    std::optional<QString> date = text(exif, "Exif.Photo.DateTimeOriginal");
    if (!date)
        date = text(exif, "Exif.Image.DateTime");
    if (date)
        result.dateTaken = ExifExtractor::parseDate(*date);
    result.lat = coordinateOf(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", kSouth);
    result.lng = coordinateOf(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", kWest);
    return result;
}

} // namespace

ExifData ExifExtractor::extract(const QString& path)
{
    initialiseExiv2();
    try {
        // Opening by path lets exiv2 seek to the metadata it needs: a JPEG, WebP or HEIC costs
        // 12-30 KB of reading, and PNGs, large WebPs and HEICs keep metadata that lies beyond
        // their first 128 KiB.
        return fromImage(Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString()));
    } catch (...) {
        return {};
    }
}

ExifData ExifExtractor::extractFromMemory(const QByteArray& file)
{
    initialiseExiv2();
    try {
        return fromImage(
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size())));
    } catch (...) {
        return {};
    }
}

std::optional<QDateTime> ExifExtractor::parseDate(QStringView text)
{
    // Needs exactly one space and two colons on each side, so "a:b:c d:e:f" gives six parts, each
    // of which must read as a whole number. A doubled space or a missing time gives none.
    const QList<QStringView> halves = text.split(QLatin1Char(' '));
    if (halves.size() != 2)
        return std::nullopt;
    const QList<QStringView> date = halves[0].split(QLatin1Char(':'));
    const QList<QStringView> time = halves[1].split(QLatin1Char(':'));
    if (date.size() != 3 || time.size() != 3)
        return std::nullopt;
    qint64 numbers[6];
    bool allZero = true;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        numbers[i] = (i < 3 ? date[i] : time[i - 3]).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        allZero = allZero && numbers[i] == 0;
    }
    // Without this check, localDateTime would roll "0000:00:00 00:00:00" over into a real but
    // meaningless date.
    if (allZero)
        return std::nullopt;
    return localDateTime(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]);
}

std::optional<double> ExifExtractor::coordinate(const std::array<Rational, 3>& parts)
{
    double value = 0;
    double unit = 1;
    // Each part is divided by a unit that grows by 60: degrees by 1, minutes by 60, seconds by
    // 3600. Example: (41/1, 30/1, 36/1) gives 41 + 0.5 + 0.01 = 41.51.
    for (const auto& [numerator, denominator] : parts) {
        if (denominator == 0)
            return std::nullopt;
        value += numerator / denominator / unit;
        unit *= 60;
    }
    return value;
}

} // namespace gavrello
