/*
 * Tests the pure rules behind where an upload goes, without touching files or a database.
 * UploadDestination maps an UploadedFile's media type, folder, video flag and capture time to a
 * path under the test platform's standard folders. It returns no path when the name or folder
 * could lead outside them. numberedPath builds the alternative names used when a target is taken.
 * UploadCatalogue::volumeIdForPath picks the scanned volume that holds a given path.
 */
#include "catalogue/volume.h"
#include "phonelink/uploadcatalogue.h"
#include "phonelink/uploaddestination.h"
#include "phonelink/uploadrequest.h"
#include "support/testplatform.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

class UploadDestinationTest : public testing::Test {
protected:
    // Sets only the fields placement reads in these tests; createdAt 0 means no capture time, as
    // the current-year case shows.
    UploadedFile file(const QString& name, const QString& mediaType, const QString& folder, bool isVideoRoot = false,
                      qint64 createdAt = 0)
    {
        UploadedFile file;
        file.name = name;
        file.mediaType = mediaType;
        file.folder = folder;
        file.isVideoRoot = isVideoRoot;
        file.createdAt = createdAt;
        return file;
    }

    test::TestPlatform platform;
    // Built from the same folders that the expected paths are made from.
    UploadDestination destination{platform.folders};
};

qint64 localMs(int year, int month, int day)
{
    // Noon local time, so the expected year is the local calendar year of that day.
    return QDateTime(QDate(year, month, day), QTime(12, 0)).toMSecsSinceEpoch();
}

TEST_F(UploadDestinationTest, FilesGoToTheirStandardFolder)
{
    const auto& f = platform.folders;
    // Computed at run time, because a camera file without a capture time goes into the current
    // year's folder.
    const QString thisYear = QString::number(QDate::currentDate().year());
    struct Case {
        UploadedFile file;
        QString expected;
    };
    const Case cases[] = {
        // The camera roll goes into a folder per capture year (local time).
        {file("a.jpg", "photo", "Camera", false, localMs(2021, 6, 1)), f.pictures() + "/DCIM/Camera/2021/a.jpg"},
        {file("a.jpg", "photo", "", false, localMs(2019, 1, 1)), f.pictures() + "/DCIM/Camera/2019/a.jpg"},
        // No capture time: this year.
        {file("v.mp4", "video", "Camera"), f.pictures() + "/DCIM/Camera/" + thisYear + "/v.mp4"},
        // Other phone folders keep their name; videos go to Videos only from a video folder.
        {file("a.jpg", "photo", "Screenshots"), f.pictures() + "/Screenshots/a.jpg"},
        {file("v.mp4", "video", "Movies", true), f.videos() + "/Movies/v.mp4"},
        {file("v.mp4", "video", "Movies", false), f.pictures() + "/Movies/v.mp4"},
        // "Camera" is compared exactly.
        {file("a.jpg", "photo", "camera"), f.pictures() + "/camera/a.jpg"},
        {file("s.mp3", "audio", "Recordings"), f.music() + "/s.mp3"},
        {file("d.pdf", "document", "Download"), f.documents() + "/d.pdf"},
        {file("x.bin", "other", "Download"), f.documents() + "/x.bin"},
    };
    // Videos go to Videos only with isVideoRoot. Audio goes to Music, and documents and other
    // types go to Documents, in both cases without their phone folder.
    for (const Case& c : cases)
        EXPECT_EQ(destination.targetPath(c.file), c.expected) << c.file.name.toStdString() << " " << c.file.folder.toStdString();
}

TEST_F(UploadDestinationTest, NamesThatCouldLeadElsewhereHaveNoTarget)
{
    // Rejected names include both kinds of separator, a drive prefix, a bare dot or two, and
    // control characters (newline, DEL, NUL).
    const QStringList hostileNames = {"", ".", "..", "../a.jpg", "a/b.jpg", "/etc/passwd", "..\\a.jpg", "C:a.jpg",
                                      "c:\\x.jpg", QString("a\nb.jpg"), QString("a") + QChar(0x7f) + "b.jpg",
                                      QString("a") + QChar(0) + "b.jpg"};
    for (const QString& name : hostileNames) {
        // Checked for both a camera photo and a document, since the two go to different folders.
        EXPECT_FALSE(destination.targetPath(file(name, "photo", "Camera"))) << name.toStdString();
        EXPECT_FALSE(destination.targetPath(file(name, "document", ""))) << name.toStdString();
    }
    // Folders are rejected by the same rules, here also with a tab.
    const QStringList hostileFolders = {".", "..", "../../.ssh", "/tmp", "a/b", "D:", QString("x\ty")};
    for (const QString& folder : hostileFolders) {
        EXPECT_FALSE(destination.targetPath(file("a.jpg", "photo", folder))) << folder.toStdString();
        // Even where the folder would not be used.
        EXPECT_FALSE(destination.targetPath(file("a.pdf", "document", folder))) << folder.toStdString();
    }
    // Dots and colons inside a name are ordinary.
    EXPECT_TRUE(destination.targetPath(file("...a..b.jpg", "photo", "Camera")));
    EXPECT_TRUE(destination.targetPath(file("10:15 note.pdf", "document", "")));
}

TEST_F(UploadDestinationTest, NumberedNamesKeepTheExtension)
{
    EXPECT_EQ(UploadDestination::numberedPath("/p/IMG_1.jpg", 1), "/p/IMG_1 (1).jpg");
    // The number goes before the last dot only, so of a double extension only the last part
    // follows it.
    EXPECT_EQ(UploadDestination::numberedPath("/p/archive.tar.gz", 2), "/p/archive.tar (2).gz");
    EXPECT_EQ(UploadDestination::numberedPath("/p/README", 3), "/p/README (3)");
    // A name whose only dot is its first character has no extension, so the number goes at the
    // end.
    EXPECT_EQ(UploadDestination::numberedPath("/p/.hidden", 1), "/p/.hidden (1)");
}

TEST(UploadVolume, TheLongestScanFolderHoldingThePathWins)
{
    // Sets only the fields the lookup reads; a nullopt scanFrom marks a volume that was never
    // scanned.
    const auto volume = [](const char* id, std::optional<QString> scanFrom, bool ignored = false) {
        Volume v;
        v.id = id;
        v.scanFrom = std::move(scanFrom);
        v.ignored = ignored;
        return v;
    };
    // The pictures volume ends in a slash, and anna's folder starts with the same text as
    // /home/ann, so both matching at folder boundaries and the trailing slash are exercised.
    const std::vector<Volume> volumes = {volume("home", "/home/ann"), volume("pictures", "/home/ann/Pictures/"),
                                         volume("ignored", "/home/ann/Pictures/DCIM", true),
                                         volume("never-scanned", std::nullopt), volume("anna", "/home/anna")};
    struct Case {
        QString path;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"/home/ann/Pictures/DCIM/Camera/2021/a.jpg", "pictures"}, // longest; the ignored one does not count
        {"/home/ann/Videos/v.mp4", "home"},
        {"/HOME/ANN/Music/s.mp3", "home"},                          // compared without case
        {"/home/anna/Documents/d.pdf", "anna"},                     // "/home/ann" is not a prefix of it
        {"/srv/elsewhere/a.jpg", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadCatalogue::volumeIdForPath(volumes, c.path), c.expected) << c.path.toStdString();
}

} // namespace
