/*
 * Tests how the time and place a photo or movie was taken are read. Covered are EXIF date and
 * coordinate parsing and extraction, the mp4 movie-header reader, and captureInfoOf, which picks a
 * capture time among several sources. Pure parsing tests run anywhere. The MetadataTest fixture
 * needs ffmpeg and exiftool to build real images and movies in a temporary folder and skips its
 * tests when they are absent. Expected photo times are local, while movie times are written as UTC
 * and converted to local for comparison.
 */
#include "indexing/capturetime.h"
#include "indexing/exifextractor.h"
#include "indexing/mp4creationtime.h"
#include "support/awaittask.h"
#include "toolfixtures.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace gavrello;

namespace {

// Local-time QDateTime; hour, minute and second default to midnight.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

class MetadataTest : public testing::Test {
protected:
    QTemporaryDir dir;

    // GTEST_SKIP in SetUp skips the test body, so machines without the tools report these tests as
    // skipped rather than failed.
    void SetUp() override
    {
        if (!test::toolsPresent())
            GTEST_SKIP() << "ffmpeg and exiftool make the fixtures (scripts/setup installs them)";
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};

// Only "YYYY:MM:DD HH:MM:SS" with one space parses; a missing time, missing seconds, a double
// space, dashes or a non-digit all give nothing.
TEST(ExifExtractorTest, DatesParseOnlyInTheirExactShape)
{
    const struct {
        const char* text;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"2023:05:14 10:15:00", local(2023, 5, 14, 10, 15)},
        {"2023:05:14", std::nullopt},
        {"2023:05:14 10:15", std::nullopt},
        {"2023:05:14  10:15:00", std::nullopt},
        {"2023-05-14 10:15:00", std::nullopt},
        {"2023:05:1x 10:15:00", std::nullopt},
        // Calendar arithmetic rolls over out-of-range parts.
        {"2023:02:31 10:00:00", local(2023, 3, 3, 10)},
        {"2023:12:31 24:00:00", local(2024, 1, 1)},
        // What cameras write when they do not know the date.
        {"0000:00:00 00:00:00", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExifExtractor::parseDate(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(ExifExtractorTest, CoordinatesFromDegreesMinutesSeconds)
{
    // Each part is a numerator and denominator, summed as degrees + minutes/60 + seconds/3600: 45
    // + 30/60 + (1800/100)/3600 = 45.505; a zero denominator anywhere gives no value.
    EXPECT_DOUBLE_EQ(*ExifExtractor::coordinate({{{45, 1}, {30, 1}, {0, 1}}}), 45.5);
    EXPECT_DOUBLE_EQ(*ExifExtractor::coordinate({{{45, 1}, {30, 1}, {1800, 100}}}), 45.505);
    EXPECT_EQ(ExifExtractor::coordinate({{{45, 1}, {30, 0}, {0, 1}}}), std::nullopt);
}

TEST_F(MetadataTest, DateAndPositionFromJpegPngAndWebp)
{
    for (const char* extension : {"jpg", "png", "webp"}) {
        SCOPED_TRACE(extension);
        const QString file = path(QStringLiteral("photo.%1").arg(extension));
        test::makeImage(file);
        // The S and W references negate the values, so latitude is expected as -(45 + 30/60 +
        // 18.5/3600) and longitude as -9.25.
        test::writeTags(file, {"-DateTimeOriginal=2023:05:14 10:15:00", "-GPSLatitude=45 30 18.5",
                               "-GPSLatitudeRef=S", "-GPSLongitude=9.25", "-GPSLongitudeRef=W"});
        const ExifData exif = ExifExtractor::extract(file);
        EXPECT_EQ(exif.dateTaken, local(2023, 5, 14, 10, 15));
        ASSERT_TRUE(exif.lat && exif.lng);
        EXPECT_NEAR(*exif.lat, -(45 + 30 / 60.0 + 18.5 / 3600), 1e-9);
        EXPECT_NEAR(*exif.lng, -9.25, 1e-9);
    }
}

TEST_F(MetadataTest, EachValueIsReadOnItsOwn)
{
    // No DateTimeOriginal: the image's own date. Latitude without longitude, no reference.
    const QString file = path("partial.jpg");
    test::makeImage(file);
    test::writeTags(file, {"-ModifyDate=2021:01:02 03:04:05", "-GPSLatitude=12.5"});
    const ExifData exif = ExifExtractor::extract(file);
    // Without DateTimeOriginal, ModifyDate supplies the date; latitude is read even though
    // longitude is missing, and no reference leaves it positive.
    EXPECT_EQ(exif.dateTaken, local(2021, 1, 2, 3, 4, 5));
    EXPECT_NEAR(*exif.lat, 12.5, 1e-9);
    EXPECT_EQ(exif.lng, std::nullopt);

    // Nothing readable: no EXIF at all, or not an image.
    const QString plain = path("plain.jpg");
    test::makeImage(plain);
    const QString garbage = path("garbage.jpg");
    // 5000 bytes of 'x' are not an image; together with a plain image and a missing file, each
    // must yield empty date and position.
    test::writeFile(garbage, QByteArray(5000, 'x'));
    for (const QString& unreadable : {plain, garbage, path("missing.jpg")}) {
        const ExifData none = ExifExtractor::extract(unreadable);
        EXPECT_FALSE(none.dateTaken || none.lat || none.lng) << unreadable.toStdString();
    }
}

// A movie header box: size, "mvhd", version, flags, creation time.
QByteArray movieHeader(int version, quint64 creationSecs)
{
    // Layout: a 4-byte size left at zero, "mvhd", one version byte, three flag bytes, then the
    // creation time big-endian in 8 bytes for version 1 or 4 otherwise, and 32 zero bytes after
    // it. The loop fills from the last byte, shifting 8 bits each step, so 0x0102 in four bytes
    // becomes 00 00 01 02.
    QByteArray box(4, '\0');
    box += "mvhd";
    box += char(version);
    box += QByteArray(3, '\0');
    QByteArray time(version == 1 ? 8 : 4, '\0');
    for (int i = time.size() - 1; i >= 0; --i, creationSecs >>= 8)
        time[i] = char(creationSecs & 0xff);
    return box + time + QByteArray(32, '\0');
}

quint64 quickTimeSecs(const QDateTime& time)
{
    // Adds a fixed offset to Unix seconds to form the count stored in the header; the version
    // cases expect mp4CreationTimeIn to give back the original time.
    return quint64(time.toSecsSinceEpoch() + 2'082'844'800);
}

// Traced rules: the first mvhd of version 0 or 1 decides and other versions are passed over; a
// zero time stops the search; times before 2000 or more than a day after now give nothing, so 23
// hours ahead passes and 25 fails; a box too short for its time, or no box, gives nothing.
TEST(Mp4CreationTimeTest, TheFirstMovieHeaderOfAKnownVersionDecides)
{
    // now is passed in rather than read from the clock, so the one-day limit is exact.
    const QDateTime now = local(2024, 6, 1, 12);
    const QDateTime taken = QDateTime(QDate(2023, 5, 14), QTime(8, 15), Qt::UTC);
    const struct {
        const char* why;
        QByteArray head;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"version 0", QByteArray(100, 'x') + movieHeader(0, quickTimeSecs(taken)), taken.toLocalTime()},
        {"version 1", movieHeader(1, quickTimeSecs(taken)), taken.toLocalTime()},
        {"unknown version is passed over", movieHeader(2, 5) + movieHeader(0, quickTimeSecs(taken)),
         taken.toLocalTime()},
        {"zero means not set, and ends the search", movieHeader(0, 0) + movieHeader(0, quickTimeSecs(taken)),
         std::nullopt},
        {"before 2000", movieHeader(0, quickTimeSecs(local(1999, 12, 31))), std::nullopt},
        {"within a day of now", movieHeader(0, quickTimeSecs(now.addSecs(23 * 3600))), now.addSecs(23 * 3600)},
        {"more than a day ahead", movieHeader(0, quickTimeSecs(now.addSecs(25 * 3600))), std::nullopt},
        {"too close to the end to hold a time", QByteArray(10, 'x') + QByteArray("mvhd") + QByteArray(12, '\0'),
         std::nullopt},
        {"no header", QByteArray(1000, 'x'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(mp4CreationTimeIn(c.head, now), c.expected);
    }
}

TEST_F(MetadataTest, CreationTimeOfRealMovies)
{
    test::makeMovie(path("clip.mp4"), "2021-06-01T12:00:00Z");
    test::makeMovie(path("clip.mov"), "2021-06-01T12:00:00Z");
    test::makeMovie(path("unset.mp4"));
    const QDateTime expected = QDateTime(QDate(2021, 6, 1), QTime(12, 0), Qt::UTC).toLocalTime();
    EXPECT_EQ(readMp4CreationTime(path("clip.mp4")), expected);
    EXPECT_EQ(readMp4CreationTime(path("clip.mov")), expected);
    // A movie made without a creation time yields nothing; a copy renamed to .avi yields nothing
    // despite identical bytes, because only movie container extensions are read.
    EXPECT_EQ(readMp4CreationTime(path("unset.mp4")), std::nullopt);
    // Only movie containers are looked into.
    QFile::copy(path("clip.mp4"), path("clip.avi"));
    EXPECT_EQ(readMp4CreationTime(path("clip.avi")), std::nullopt);
    EXPECT_EQ(readMp4CreationTime(path("missing.mp4")), std::nullopt);
}

// Traced: a camera name date serves a file that is not a real JPEG; a rejected name date falls
// back to the modification time; an EXIF date in 2099 is expected to give local 2000-01-01; EXIF
// at (0, 0) keeps its date but no position; a movie header time wins; a movie with no header time
// uses its name date, or the modification time if there is none.
TEST_F(MetadataTest, CaptureTimeFallsBackInOrder)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 modified = local(2022, 2, 2, 2, 2, 2).toMSecsSinceEpoch();
    const qint64 year2000 = local(2000, 1, 1).toMSecsSinceEpoch();

    test::writeFile(path("IMG_20230514_101500.jpg"), "not really a jpeg");
    test::writeFile(path("scan_1999_01_01.jpg"), "not really a jpeg");
    test::makeImage(path("future.jpg"));
    test::writeTags(path("future.jpg"), {"-DateTimeOriginal=2099:01:01 00:00:00"});
    test::makeImage(path("nowhere.jpg"));
    test::writeTags(path("nowhere.jpg"), {"-DateTimeOriginal=2023:05:14 10:15:00", "-GPSLatitude=0",
                                          "-GPSLongitude=0"});
    test::makeMovie(path("clip.mp4"), "2021-06-01T12:00:00Z");
    test::makeMovie(path("VID_20230514_101500.mp4"));
    test::makeMovie(path("unset.mp4"));
    // A name date counts for documents too; EXIF is not looked for there.
    test::writeFile(path("2023-05-14 report.pdf"), "%PDF-1.4");

    const struct {
        const char* name;
        const char* mediaType;
        qint64 expected;
    } cases[] = {
        {"IMG_20230514_101500.jpg", "photo", local(2023, 5, 14).toMSecsSinceEpoch()},
        {"scan_1999_01_01.jpg", "photo", modified},
        {"future.jpg", "photo", year2000},
        {"nowhere.jpg", "photo", local(2023, 5, 14, 10, 15).toMSecsSinceEpoch()},
        {"clip.mp4", "video", QDateTime(QDate(2021, 6, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch()},
        {"VID_20230514_101500.mp4", "video", local(2023, 5, 14).toMSecsSinceEpoch()},
        {"unset.mp4", "video", modified},
        {"2023-05-14 report.pdf", "document", local(2023, 5, 14).toMSecsSinceEpoch()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The modification time and now are passed in, so every expected value is fixed by the
        // test itself.
        const CaptureInfo info = captureInfoOf(path(c.name), c.mediaType, modified, now);
        EXPECT_EQ(info.createdAt, c.expected);
        EXPECT_FALSE(info.lat || info.lng) << "no position, and (0, 0) is none";
    }
    // A modification time in the future is not believed either.
    EXPECT_EQ(captureInfoOf(path("unset.mp4"), "video", now + 2 * 86'400'000, now).createdAt, year2000);
}

} // namespace
