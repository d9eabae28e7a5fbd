/*
 * Tests three indexing helpers on temporary folders: the skip-WhatsApp preference stored as JSON,
 * the per-volume scan checkpoint, and the removal of leftover .tmp files older than a cutoff.
 */
#include "indexing/scancheckpoint.h"
#include "indexing/scanpreferences.h"
#include "indexing/tempfilecleanup.h"
#include "support/awaittask.h"
#include "toolfixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

using namespace gavrello;

namespace {

TEST(ScanPreferencesTest, OnlyAnExplicitFalseTurnsTheSkipOff)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(ScanPreferences::kFileName);
    // With no file at all, the skip defaults to on.
    EXPECT_TRUE(ScanPreferences::loadSkipWhatsapp(dir.path())) << "no file";
    const struct {
        const char* content;
        bool skip;
    } cases[] = {
        {R"({"skip_whatsapp": false})", false}, {R"({"skip_whatsapp": true})", true},
        {R"({"skip_whatsapp": null})", true},   {R"({})", true},
        {R"({"skip_whatsapp": "no"})", true},   {R"({"skip_whatsapp": 0})", true},
        {"not json", true},                     {R"([false])", true},
    };
    // Only a JSON object whose skip_whatsapp is the boolean false turns the skip off. Null, a
    // string, 0, plain text and an array all keep it on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        test::writeFile(file, c.content);
        EXPECT_EQ(ScanPreferences::loadSkipWhatsapp(dir.path()), c.skip);
    }
    ScanPreferences::saveSkipWhatsapp(dir.path(), false);
    EXPECT_FALSE(ScanPreferences::loadSkipWhatsapp(dir.path()));
    ScanPreferences::saveSkipWhatsapp(dir.path(), true);
    EXPECT_TRUE(ScanPreferences::loadSkipWhatsapp(dir.path()));
}

TEST(ScanCheckpointTest, NamedAfterTheVolumeAndReadBack)
{
    QTemporaryDir dir;
    const ScanCheckpoint checkpoint(dir.path(), "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    // The file name is the volume id with its dashes dropped, between gavrello_scan_ and .ckpt.
    EXPECT_EQ(checkpoint.filePath(), dir.filePath("gavrello_scan_1b4e28ba2fa111d2883f0016d3cca427.ckpt"));
    EXPECT_EQ(checkpoint.lastPath(), std::nullopt);
    checkpoint.write("/media/x/a.jpg", 500);
    EXPECT_EQ(checkpoint.lastPath(), "/media/x/a.jpg");
    // An empty file, truncated JSON, a lastPath that is not a string and a missing lastPath all
    // read back as no checkpoint.
    for (const char* broken : {"", "{", R"({"lastPath": 3})", R"({"count": 500})"}) {
        test::writeFile(checkpoint.filePath(), broken);
        EXPECT_EQ(checkpoint.lastPath(), std::nullopt) << broken;
    }
    checkpoint.remove();
    EXPECT_FALSE(QFile::exists(checkpoint.filePath()));
}

TEST(TempFileCleanupTest, RemovesOnlyOldTmpFiles)
{
    QTemporaryDir dir;
    const QString pictures = dir.filePath("Pictures");
    const QString old = pictures + "/2023/IMG_1.jpg.tmp";
    const QString oldUpper = pictures + "/IMG_2.JPG.TMP";
    const QString fresh = pictures + "/IMG_3.jpg.tmp";
    const QString media = pictures + "/IMG_4.jpg";
    for (const QString& file : {old, oldUpper, fresh, media})
        test::writeFile(file, "x");
    // Three hours back puts these files before the two-hour cutoff. fresh keeps its current time,
    // and media is old but lacks the .tmp suffix.
    const time_t threeHoursAgo = time(nullptr) - 3 * 3600;
    const utimbuf times{threeHoursAgo, threeHoursAgo};
    for (const QString& file : {old, oldUpper, media})
        utime(QFile::encodeName(file).constData(), &times);

    // The missing root yields nothing. IMG_2.JPG.TMP being removed shows that the suffix match
    // ignores letter case.
    const QStringList removed = TempFileCleanup::removeOrphans(
        {pictures, dir.filePath("Missing")}, QDateTime::currentDateTime().addSecs(-2 * 3600));
    EXPECT_EQ(QSet<QString>(removed.begin(), removed.end()), (QSet<QString>{old, oldUpper}));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(media));
}

} // namespace
