#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace gavrello {

// The thumbnail cache: {root}/{first two characters of the hash}/{hash}.jpg, and beside a
// thumbnail that cannot be made, its failure marker {…}.jpg.broken holding the reason.
class ThumbCache {
public:
    // `root` is the thumbnails folder in the program's per-user support folder.
    explicit ThumbCache(QString root);

    const QString& root() const { return m_root; }

    // The thumbnail path of `hash`, its sub-folder created the first time this run needs it.
    // None for a hash that could step outside the cache (it comes from the network too).
    std::optional<QString> pathFor(const QString& hash);
    // The same path without touching the disk, for readers that only look; safe on any thread.
    std::optional<QString> pathOf(const QString& hash) const;

    static QString brokenMarker(const QString& thumbnailPath) { return thumbnailPath + QStringLiteral(".broken"); }
    static bool isUsableHash(const QString& hash);

    // Deletes every file in the cache (thumbnails and markers); folders stay. Returns how many.
    int clear();

private:
    const QString m_root;
    QSet<QString> m_readyFolders;
};

} // namespace gavrello
