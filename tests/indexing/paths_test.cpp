/*
 * Tests the path helpers in paths on Windows-style and native paths. Covered are the scan rules
 * for hidden entries, tilde folders and download folders, splitting a path into file name and
 * parent folder, normalising folders for comparison, and deriving a drive tag. The style decides
 * which separators count, so the scan-rule cases each name theirs.
 */
#include "util/paths.h"

#include <QStorageInfo>

#include <gtest/gtest.h>

using namespace gavrello;
using paths::PathStyle;

namespace {

// One path, the style to read it in, and the expected results of isHidden, isUnderTildeFolder and
// isInDownloads.
struct PathCase {
    const char* path;
    PathStyle style;
    bool hidden;
    bool tilde;
    bool downloads;
};

// Expected rules: hidden when any segment starts with a dot; tilde when a folder name starts with
// "~", not when "~" sits inside a name; downloads when a segment is "download" or "downloads" in
// any case, wherever it sits, but not "downloads2" or "download.jpg".
TEST(PathsTest, TheScanPathRulesHoldForBothStyles)
{
    const PathCase cases[] = {
        {R"(C:\Users\anna\Pictures\a.jpg)", PathStyle::Windows, false, false, false},
        {"/home/anna/Pictures/a.jpg", PathStyle::Native, false, false, false},
        // A dot inside a name is not a hidden entry; one at its start is, file or folder.
        {R"(C:\Users\anna\Pictures\my.trip\a.jpg)", PathStyle::Windows, false, false, false},
        {R"(C:\Users\anna\Pictures\.thumbs\a.jpg)", PathStyle::Windows, true, false, false},
        {"/home/anna/Pictures/.thumbs/a.jpg", PathStyle::Native, true, false, false},
        {"/home/anna/Pictures/.a.jpg", PathStyle::Native, true, false, false},
        // Windows separators in a native name are just characters.
        {R"(/home/anna/Pictures/x\.a.jpg)", PathStyle::Native, false, false, false},
        {R"(C:\Users\anna\Documents\~WRL0001\a.jpg)", PathStyle::Windows, false, true, false},
        {"/home/anna/Documents/~tmp/a.jpg", PathStyle::Native, false, true, false},
        {"/home/anna/Pictures/a~b.jpg", PathStyle::Native, false, false, false},
        // Download folders in any case, in the middle or at the end; not a name that merely
        // starts with the word.
        {R"(C:\Users\anna\Downloads\a.jpg)", PathStyle::Windows, false, false, true},
        {R"(C:\Users\anna\Pictures\DOWNLOAD\a.jpg)", PathStyle::Windows, false, false, true},
        {R"(C:\Users\anna\Downloads)", PathStyle::Windows, false, false, true},
        {"/home/anna/Downloads/a.jpg", PathStyle::Native, false, false, true},
        {"/home/anna/Pictures/download", PathStyle::Native, false, false, true},
        {"/home/anna/Pictures/downloads2/a.jpg", PathStyle::Native, false, false, false},
        {"/home/anna/Pictures/download.jpg", PathStyle::Native, false, false, false},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(paths::isHidden(path, c.style), c.hidden);
        EXPECT_EQ(paths::isUnderTildeFolder(path, c.style), c.tilde);
        EXPECT_EQ(paths::isInDownloads(path, c.style), c.downloads);
    }
}

// The parent folder is empty when the file sits at a drive or filesystem root or the path has no
// separator at all; a bare name is its own file name.
TEST(PathsTest, NameAndFolderOfAPath)
{
    EXPECT_EQ(paths::fileName(uR"(C:\Users\anna\Pictures\a.jpg)", PathStyle::Windows), u"a.jpg");
    EXPECT_EQ(paths::parentFolderName(uR"(C:\Users\anna\Pictures\a.jpg)", PathStyle::Windows), u"Pictures");
    EXPECT_EQ(paths::fileName(u"/home/anna/Pictures/a.jpg"), u"a.jpg");
    EXPECT_EQ(paths::parentFolderName(u"/home/anna/Pictures/a.jpg"), u"Pictures");
    // At the top of a drive there is no folder between two separators.
    EXPECT_EQ(paths::parentFolderName(uR"(E:\a.jpg)", PathStyle::Windows), u"");
    EXPECT_EQ(paths::parentFolderName(u"/a.jpg"), u"");
    EXPECT_EQ(paths::parentFolderName(u"a.jpg"), u"");
    EXPECT_EQ(paths::fileName(u"a.jpg"), u"a.jpg");
}

// Comparison ignores case, treats "\" and "/" alike in Windows style and drops trailing
// separators, even doubled ones; a subfolder still differs from its parent.
TEST(PathsTest, FoldersCompareWithoutCaseAndTrailingSeparators)
{
    EXPECT_EQ(paths::comparableFolder(uR"(C:\Users\Anna\)", PathStyle::Windows),
              paths::comparableFolder(u"c:/users/anna", PathStyle::Windows));
    EXPECT_EQ(paths::comparableFolder(u"/home/Anna//"), paths::comparableFolder(u"/home/anna"));
    EXPECT_NE(paths::comparableFolder(u"/home/anna/Pictures"), paths::comparableFolder(u"/home/anna"));
}

// Windows style gives the drive letter with its colon, and a bare letter comes back unchanged;
// native style gives the mount point holding the path, as QStorageInfo reports it.
TEST(PathsTest, TheDriveTagIsTheLetterOrTheMountPoint)
{
    EXPECT_EQ(paths::driveTag(R"(E:\Foto)", PathStyle::Windows), "E:");
    EXPECT_EQ(paths::driveTag("E", PathStyle::Windows), "E");
    EXPECT_EQ(paths::driveTag(QDir::homePath()), QStorageInfo(QDir::homePath()).rootPath());
}

} // namespace
