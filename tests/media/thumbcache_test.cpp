/*
 * Checks how ThumbCache maps a hash to a JPEG path under a two-character subfolder, which hashes
 * it refuses, how it names broken markers, and what count clear returns.
 */
#include "media/thumbcache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

TEST(ThumbCacheTest, PathsAndTheirFolders)
{
    QTemporaryDir dir;
    ThumbCache cache(dir.filePath("thumbnails"));
    // A hash shorter than two characters goes under the xx folder.
    EXPECT_EQ(cache.pathFor("a"), dir.filePath("thumbnails/xx/a.jpg")) << "a one-character hash";
    EXPECT_EQ(cache.pathFor("abcdef0123456789abcd"), dir.filePath("thumbnails/ab/abcdef0123456789abcd.jpg"));
    // pathFor creates the subfolder as well as naming it.
    EXPECT_TRUE(QDir(dir.filePath("thumbnails/ab")).exists());

    // The folder is ensured once per run: no file-system work for the next hash in it.
    QDir(dir.filePath("thumbnails/ab")).removeRecursively();
    // ab99 reuses the ab folder already ensured earlier in this run, so it is not recreated.
    cache.pathFor("ab99");
    EXPECT_FALSE(QDir(dir.filePath("thumbnails/ab")).exists());

    EXPECT_EQ(ThumbCache::brokenMarker("/c/ab/abc.jpg"), "/c/ab/abc.jpg.broken");
}

TEST(ThumbCacheTest, HashesThatCouldLeaveTheCacheHaveNoPath)
{
    QTemporaryDir dir;
    ThumbCache cache(dir.filePath("thumbnails"));
    for (const char* hostile : {"", "../../etc/passwd", "..", "ab/cd", "a b", "x\n", "ab\\cd"})
        EXPECT_EQ(cache.pathFor(hostile), std::nullopt) << hostile;
    // The length limit is 128: 128 characters pass and 129 are refused.
    EXPECT_EQ(cache.pathFor(QString(129, 'a')), std::nullopt);
    EXPECT_TRUE(cache.pathFor(QString(128, 'a')).has_value());
}

TEST(ThumbCacheTest, ClearingDeletesFilesAndKeepsFolders)
{
    QTemporaryDir dir;
    ThumbCache cache(dir.filePath("thumbnails"));
    for (const char* hash : {"aa1", "aa2", "bb1"}) {
        QFile thumbnail(*cache.pathFor(hash));
        ASSERT_TRUE(thumbnail.open(QIODevice::WriteOnly));
        thumbnail.write("jpeg");
    }
    QFile marker(ThumbCache::brokenMarker(*cache.pathFor("cc1")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    // Three thumbnails plus one broken marker make 4. A second clear finds nothing, and a root
    // that does not exist counts 0.
    EXPECT_EQ(cache.clear(), 4);
    EXPECT_TRUE(QDir(dir.filePath("thumbnails/aa")).exists());
    EXPECT_EQ(cache.clear(), 0);
    EXPECT_EQ(ThumbCache(dir.filePath("missing")).clear(), 0);
}

} // namespace
