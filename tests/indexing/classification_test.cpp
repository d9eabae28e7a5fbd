/*
 * Table-driven tests for three classifiers that take only strings. FileTypes maps an extension to
 * a media type, FileScanner reads a capture date from a file name, and WhatsAppRules decides which
 * paths the scan skips and which the phone link refuses. No files or database are touched, and
 * expected dates come from localMidnight, so they follow the machine's time zone.
 */
#include "indexing/filescanner.h"
#include "indexing/filetypes.h"
#include "indexing/whatsapprules.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

// Milliseconds since the epoch at 00:00 local time on the given day, the value dateFromFilename is
// expected to return for a name holding that date.
qint64 localMidnight(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
}

// Extensions match regardless of case ("JPEG", "FLAC"); anything unlisted, empty or with a
// trailing space gives an empty type, and isSupported must be true exactly when the type is
// non-empty.
TEST(FileTypesTest, TheFourListsDecideTheMediaType)
{
    const struct {
        const char* extension;
        const char* mediaType;
    } cases[] = {
        {"jpg", "photo"}, {"JPEG", "photo"}, {"heic", "photo"}, {"avif", "photo"}, {"mp4", "video"},
        {"ts", "video"},  {"3gp", "video"},  {"opus", "audio"}, {"FLAC", "audio"}, {"pdf", "document"},
        // Displayable elsewhere, but never indexed.
        {"txt", ""},      {"docx", ""},      {"", ""},          {"jpg ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(FileTypes::mediaType(QString::fromUtf8(c.extension)), QString::fromUtf8(c.mediaType));
        EXPECT_EQ(FileTypes::isSupported(QString::fromUtf8(c.extension)), *c.mediaType != '\0');
    }
    EXPECT_TRUE(FileTypes::isPhoto(u"Tif"));
    EXPECT_FALSE(FileTypes::isVideo(u"mp3"));
    EXPECT_TRUE(FileTypes::isAudio(u"m4a"));
    EXPECT_TRUE(FileTypes::isDocument(u"PDF"));
}

TEST(FileTypesTest, TheExtensionIsAfterTheLastDotOfThePath)
{
    EXPECT_EQ(FileTypes::extensionOf(u"/a/b/IMG.Final.JPG"), "jpg");
    EXPECT_EQ(FileTypes::extensionOf(u"/a/b/README"), "");
    // A dot in a folder name makes an extension that no list holds.
    EXPECT_EQ(FileTypes::extensionOf(u"/a/v1.2/README"), "2/readme");
}

// Traced limits: 1999 is rejected, next year accepted and the year after rejected; month 13 and
// day 0 give nothing, while February 31 of 2023, a 28-day month, rolls over three days to March 3.
TEST(FileScannerTest, DateFromTheFileName)
{
    // The upper year limit moves with the calendar, so those two cases are built from today's
    // year.
    const int nextYear = QDate::currentDate().year() + 1;
    const struct {
        QString name;
        std::optional<qint64> expected;
    } cases[] = {
        // Only the date: a camera name gives local midnight of its day.
        {"IMG_20230514_101500.jpg", localMidnight(2023, 5, 14)},
        {"2023-05-14 10.15.00.png", localMidnight(2023, 5, 14)},
        {"Screenshot_2023_05_14.png", localMidnight(2023, 5, 14)},
        {"scan_1999_01_01.jpg", std::nullopt},
        // Days beyond the month's end roll over.
        {"2023-02-31.jpg", localMidnight(2023, 3, 3)},
        {"20231301.jpg", std::nullopt},
        {"20230500.jpg", std::nullopt},
        {QStringLiteral("%1-01-01.jpg").arg(nextYear), localMidnight(nextYear, 1, 1)},
        {QStringLiteral("%1-01-01.jpg").arg(nextYear + 1), std::nullopt},
        // Only the first group of digits is tried.
        {"12345678_20230514.jpg", std::nullopt},
        {"photo.jpg", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(FileScanner::dateFromFilename(c.name), c.expected);
    }
}

// The scan rule and the phone rule differ: a PTT voice note and a "mywhatsapp" folder are refused
// only by the phone; names match regardless of case; and an IMG name without "WA" matches neither.
TEST(WhatsAppRulesTest, TheScanAndThePhoneLinkRecogniseDifferentFiles)
{
    const struct {
        QString path;
        bool scanSkips;
        bool phoneRefuses;
    } cases[] = {
        {"/home/anna/Pictures/WhatsApp Image 2023-05-14 at 10.15.00.jpeg", true, true},
        {"/home/anna/Pictures/WhatsApp Images/IMG_0001.jpg", true, true},
        {"/home/anna/Pictures/IMG-20230514-WA0001.jpg", true, true},
        {"/home/anna/Music/PTT-20230514-WA0001.opus", false, true},
        {"/home/anna/Pictures/img-20230514-wa0001.jpg", true, true},
        {"/home/anna/Pictures/IMG-20230514-0001.jpg", false, false},
        {"/home/anna/Pictures/IMG_20230514_101500.jpg", false, false},
        {"/home/anna/Pictures/mywhatsapp/a.jpg", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(WhatsAppRules::scanSkips(c.path), c.scanSkips);
        // isWhatsAppFile takes the last segment as the name and the segment before it as the
        // folder, besides the full path.
        const QString name = c.path.section('/', -1);
        const QString folder = c.path.section('/', -2, -2);
        EXPECT_EQ(WhatsAppRules::isWhatsAppFile(name, c.path, folder), c.phoneRefuses);
    }
    // The Windows form of the scan's folder rule, and the phone's folder on its own.
    EXPECT_TRUE(WhatsAppRules::scanSkips(uR"(C:\Users\anna\Pictures\WhatsApp\a.jpg)", paths::PathStyle::Windows));
    // In native style a backslash is an ordinary character, so this path has no "WhatsApp" folder
    // segment.
    EXPECT_FALSE(WhatsAppRules::scanSkips(uR"(C:\Users\anna\Pictures\WhatsApp\a.jpg)", paths::PathStyle::Native));
    // The folder "com.whatsapp" alone, with an empty path, is enough for the phone rule.
    EXPECT_TRUE(WhatsAppRules::isWhatsAppFile(u"a.jpg", u"", u"com.whatsapp"));
}

} // namespace
