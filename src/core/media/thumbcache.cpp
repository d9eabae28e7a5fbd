/*
 * Maps hashes to cache paths under the root, in sub-folders named by the first two characters,
 * creates each sub-folder at most once per run, and deletes every file on request.
 */
#include "media/thumbcache.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace gavrello {

namespace {
// Identity hashes are 20 hex digits; the limit leaves room for other ids the phone may send.
constexpr qsizetype kMaxHashLength = 128;

QString folderNameOf(const QString& hash)
{
    // A one-character hash passes isUsableHash and goes to the xx folder: "a" maps to xx/a.jpg.
    return hash.size() < 2 ? QStringLiteral("xx") : hash.left(2);
}
} // namespace

ThumbCache::ThumbCache(QString root)
    : m_root(std::move(root))
{
}

bool ThumbCache::isUsableHash(const QString& hash)
{
    if (hash.isEmpty() || hash.size() > kMaxHashLength)
        return false;
    // Only ASCII letters, digits, _ and - are allowed. With no slash or dot possible, a hash
    // cannot climb out of the root.
    return std::all_of(hash.begin(), hash.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'
            || c == u'-';
    });
}

std::optional<QString> ThumbCache::pathOf(const QString& hash) const
{
    if (!isUsableHash(hash))
        return std::nullopt;
    return m_root + QLatin1Char('/') + folderNameOf(hash) + QLatin1Char('/') + hash + QStringLiteral(".jpg");
}

std::optional<QString> ThumbCache::pathFor(const QString& hash)
{
    std::optional<QString> path = pathOf(hash);
    if (!path)
        return std::nullopt;
    const QString folderName = folderNameOf(hash);
    // The set spares a mkpath call for every later thumbnail in a folder already made this run.
    if (!m_readyFolders.contains(folderName)) {
        QDir().mkpath(m_root + QLatin1Char('/') + folderName);
        m_readyFolders.insert(folderName);
    }
    return path;
}

int ThumbCache::clear()
{
    int deleted = 0;
    // Recurses into the sub-folders and includes hidden files. Only files go, so the folders in
    // m_readyFolders still exist afterwards.
    QDirIterator files(m_root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        if (QFile::remove(files.next()))
            ++deleted;
    }
    return deleted;
}

} // namespace gavrello
