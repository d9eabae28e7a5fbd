#pragma once

#include <QString>

namespace gavrello {

// The user's well-known folders. Every path is absolute and uses the native separator.
class StandardFolders {
public:
    virtual ~StandardFolders() = default;

    virtual QString home() const = 0;
    virtual QString documents() const = 0;
    virtual QString pictures() const = 0;
    virtual QString videos() const = 0;
    virtual QString music() const = 0;
    // The program's own per-user folder for its log and caches.
    virtual QString appSupport() const = 0;
    virtual QString temp() const = 0;

    // The program's data folder: `gavrello` inside Documents (catalogue, identity, flags).
    QString dataFolder() const { return documents() + QStringLiteral("/gavrello"); }
};

} // namespace gavrello
