/*
 * Checks, case by case, where BackupDestination::of puts a catalogued file inside a backup folder,
 * and how numbered() builds an alternative name. A source under the user's profile keeps its path
 * relative to the profile. Any other source goes into a folder chosen from its media type, under
 * the catalogue's name with any folders stripped off. Windows-style paths are compared without
 * regard to letter case and native paths exactly, and the profile only matches when it ends at a
 * separator in the source.
 */
#include "safety/backupdestination.h"

#include <gtest/gtest.h>

using namespace gavrello;
using paths::PathStyle;

namespace {

TEST(BackupDestination, WhereEachFileGoes)
{
    // Each case gives the source path, the catalogue name, its media type, the backup folder, the
    // profile, the path style, the expected destination, and the reason printed when the case
    // fails.
    struct Case {
        QString source;
        QString name;
        QString mediaType;
        QString backupPath;
        QString profile;
        PathStyle style;
        QString expected;
        const char* why;
    };
    const Case cases[] = {
        {R"(C:\Users\Utente\Pictures\2023\a.jpg)", "a.jpg", "photo", R"(E:\Backup\)", R"(C:\Users\Utente)",
         PathStyle::Windows, R"(E:\Backup\Pictures\2023\a.jpg)", "under the profile: the path relative to it"},
        {R"(C:\Users\Utente\Videos\x.mp4)", "x.mp4", "video", R"(F:\)", R"(C:\Users\Utente)", PathStyle::Windows,
         R"(F:\Videos\x.mp4)", "a drive root as backup folder"},
        {R"(C:\Users\Utente\Videos\x.mp4)", "x.mp4", "video", R"(F:\)", R"(C:\Users\Utente\)", PathStyle::Windows,
         R"(F:\Videos\x.mp4)", "a profile given with its trailing separator"},
        {R"(c:\users\UTENTE\Music\y.mp3)", "y.mp3", "audio", R"(E:\Backup)", R"(C:\Users\Utente)", PathStyle::Windows,
         R"(E:\Backup\Music\y.mp3)", "Windows paths ignore letter case, and keep their own"},
        {R"(D:\Foto\vacanze\b.jpg)", "b.jpg", "photo", R"(E:\Backup\)", R"(C:\Users\Utente)", PathStyle::Windows,
         R"(E:\Backup\Pictures\b.jpg)", "outside the profile: by media type, the folders are not kept"},
        {R"(C:\Users\Utentessa\c.jpg)", "c.jpg", "photo", R"(E:\Backup)", R"(C:\Users\Utente)", PathStyle::Windows,
         R"(E:\Backup\Pictures\c.jpg)", "another user whose folder name begins with the profile's"},
        {"/home/anna/Pictures/2023/a.jpg", "a.jpg", "photo", "/media/anna/BACKUP/", "/home/anna", PathStyle::Native,
         "/media/anna/BACKUP/Pictures/2023/a.jpg", "native, under the profile"},
        {"/home/anna/Documenti/c.pdf", "c.pdf", "document", "/media/anna/BACKUP", "/home/anna/", PathStyle::Native,
         "/media/anna/BACKUP/Documenti/c.pdf", "native profile with its trailing separator"},
        {"/home/annalisa/d.jpg", "d.jpg", "photo", "/media/b", "/home/anna", PathStyle::Native, "/media/b/Pictures/d.jpg",
         "a longer name is another folder"},
        {"/home/Anna/e.jpg", "e.jpg", "photo", "/media/b", "/home/anna", PathStyle::Native, "/media/b/Pictures/e.jpg",
         "native paths are case-sensitive"},
        {"/srv/musica/z.flac", "z.flac", "audio", "/media/b", "/home/anna", PathStyle::Native, "/media/b/Music/z.flac",
         "audio"},
        {"/srv/doc/f.pdf", "f.pdf", "document", "/media/b", "/home/anna", PathStyle::Native, "/media/b/Documents/f.pdf",
         "document"},
        {"/srv/doc/g.xyz", "g.xyz", "other", "/media/b", "/home/anna", PathStyle::Native, "/media/b/Documents/g.xyz",
         "other"},
        {"/srv/doc/h.bin", "h.bin", "", "/media/b", "/home/anna", PathStyle::Native, "/media/b/Documents/h.bin",
         "no media type"},
        {"/srv/foto/IMG_1.jpg", "vacanza.jpg", "photo", "/media/b", "/home/anna", PathStyle::Native,
         "/media/b/Pictures/vacanza.jpg", "the catalogue's name, not the file's"},
        {"/srv/foto/IMG_2.jpg", "../../../etc/x.jpg", "photo", "/media/b", "/home/anna", PathStyle::Native,
         "/media/b/Pictures/x.jpg", "a name never leads out of the backup folder"},
        {"/srv/foto/IMG_3.jpg", "..", "photo", "/media/b", "/home/anna", PathStyle::Native,
         "/media/b/Pictures/IMG_3.jpg", "a name that is no file name: the file's own"},
        {"/srv/foto/IMG_4.jpg", R"(a\..\..\y.jpg)", "photo", "/media/b", "/home/anna", PathStyle::Native,
         "/media/b/Pictures/y.jpg", "backslashes count as separators in a name"},
    };
    // The reason is streamed after the comparison, so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(BackupDestination::of(c.source, c.name, c.mediaType, c.backupPath, c.profile, c.style), c.expected)
            << c.why;
}

TEST(BackupDestination, NumberedNames)
{
    // The " (n)" goes before the last extension of the final component: a.tar.gz becomes "a.tar
    // (2).gz". A name with no dot, or only a leading one like .profilo, gets the suffix at its
    // end.
    EXPECT_EQ(BackupDestination::numbered("/b/Pictures/a.jpg", 1), "/b/Pictures/a (1).jpg");
    EXPECT_EQ(BackupDestination::numbered("/b/Pictures/a.tar.gz", 2), "/b/Pictures/a.tar (2).gz");
    EXPECT_EQ(BackupDestination::numbered("/b/Documents/LEGGIMI", 1), "/b/Documents/LEGGIMI (1)");
    EXPECT_EQ(BackupDestination::numbered("/b/Documents/.profilo", 1), "/b/Documents/.profilo (1)");
    EXPECT_EQ(BackupDestination::numbered("/b/v.1/nome", 3), "/b/v.1/nome (3)") << "a dot in a folder is no extension";
    // With the Windows style, the final component is found after the last backslash.
    EXPECT_EQ(BackupDestination::numbered(R"(E:\Backup\Pictures\b.jpg)", 1, PathStyle::Windows),
              R"(E:\Backup\Pictures\b (1).jpg)");
}

} // namespace
