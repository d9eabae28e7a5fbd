#include "media/thumbcache.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace gavrello {

namespace {
// Identity hashes are 20 hex digits; the limit leaves room for other ids the phone may send.
constexpr qsizetype kMaxHashLength = 128;
} // namespace

ThumbCache::ThumbCache(QString root)
    : m_root(std::move(root))
{
}

bool ThumbCache::isUsableHash(const QString& hash)
{
    if (hash.isEmpty() || hash.size() > kMaxHashLength)
        return false;
    return std::all_of(hash.begin(), hash.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'
            || c == u'-';
    });
}

std::optional<QString> ThumbCache::pathFor(const QString& hash)
{
    if (!isUsableHash(hash))
        return std::nullopt;
    const QString folderName = hash.size() < 2 ? QStringLiteral("xx") : hash.left(2);
    const QString folder = m_root + QLatin1Char('/') + folderName;
    if (!m_readyFolders.contains(folderName)) {
        QDir().mkpath(folder);
        m_readyFolders.insert(folderName);
    }
    return folder + QLatin1Char('/') + hash + QStringLiteral(".jpg");
}

int ThumbCache::clear()
{
    int deleted = 0;
    QDirIterator files(m_root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        if (QFile::remove(files.next()))
            ++deleted;
    }
    return deleted;
}

} // namespace gavrello
