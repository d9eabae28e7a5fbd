/*
 * Checks quickHash against a hash that the shell's own tools build. For files over 131,072 bytes,
 * the hash covers only the first and last 65,536 bytes plus the decimal size. Smaller files are
 * hashed whole, plus the size. In both cases the first 20 hex characters of the SHA-256 are kept.
 * The second test shows that a middle byte does not count, the given size does, and a missing file
 * throws ReadError.
 */
#include "indexing/quickhash.h"
#include "toolfixtures.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

QByteArray randomBytes(qint64 size)
{
    // Each run writes fresh random content; a size of 0 gives an empty array.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The phone's side, computed independently by the shell's own tools.
QString shellHash(const QString& path, qint64 size)
{
    // Above two windows of 65,536 bytes the ends no longer overlap. $1 is the path and $2 the
    // size, passed as positional arguments after the script name.
    const QString script = size > 131072
        ? QStringLiteral("{ head -c 65536 \"$1\"; tail -c 65536 \"$1\"; printf %s \"$2\"; } | sha256sum | cut -c1-20")
        : QStringLiteral("{ cat \"$1\"; printf %s \"$2\"; } | sha256sum | cut -c1-20");
    return QString::fromLatin1(test::runTool("sh", {"-c", script, "sh", path, QString::number(size)})).trimmed();
}

TEST(QuickHashTest, MatchesAnIndependentComputationAtTheBoundaries)
{
    QTemporaryDir dir;
    // Sizes sit one byte on each side of the 131,072 threshold, plus an empty file and a size that
    // is not a multiple of the window.
    for (const qint64 size : {0, 1, 131071, 131072, 131073, 196608, 3'000'017}) {
        SCOPED_TRACE(size);
        const QString path = dir.filePath(QStringLiteral("f%1").arg(size));
        test::writeFile(path, randomBytes(size));
        const QString hash = quickHash(path, size);
        EXPECT_EQ(hash, shellHash(path, size));
        EXPECT_EQ(hash.size(), 20);
        EXPECT_EQ(hash, hash.toLower());
    }
}

TEST(QuickHashTest, OnlyTheEndsAndTheGivenSizeCount)
{
    QTemporaryDir dir;
    QByteArray bytes = randomBytes(1'000'000);
    test::writeFile(dir.filePath("a"), bytes);
    // Byte 500,000 lies outside both 65,536-byte ends of a 1,000,000-byte file, so flipping it
    // leaves the hash unchanged.
    bytes[500'000] = char(bytes[500'000] ^ 0xff);
    test::writeFile(dir.filePath("b"), bytes);
    EXPECT_EQ(quickHash(dir.filePath("a"), bytes.size()), quickHash(dir.filePath("b"), bytes.size()));
    // The same file hashed with a size one smaller must differ, because the size is part of the
    // input.
    EXPECT_NE(quickHash(dir.filePath("a"), bytes.size()), quickHash(dir.filePath("a"), bytes.size() - 1));

    // Byte 65,536 of a 131,073-byte file is the one byte not read.
    QByteArray justAbove = randomBytes(131073);
    test::writeFile(dir.filePath("c"), justAbove);
    justAbove[65536] = char(justAbove[65536] ^ 0xff);
    test::writeFile(dir.filePath("d"), justAbove);
    EXPECT_EQ(quickHash(dir.filePath("c"), 131073), quickHash(dir.filePath("d"), 131073));

    EXPECT_THROW(quickHash(dir.filePath("missing"), 10), ReadError);
}

} // namespace
