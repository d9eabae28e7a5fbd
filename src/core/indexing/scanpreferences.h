#pragma once

#include <QString>

namespace gavrello {

// `scan_prefs.json` in the data folder: what the user chose about scanning.
class ScanPreferences {
public:
    static inline const QString kFileName = QStringLiteral("scan_prefs.json");

    // "skip_whatsapp"; true unless the file says false (a missing, unreadable or malformed
    // file, or a missing or null key, leaves the default).
    static bool loadSkipWhatsapp(const QString& dataFolder);
    // Rewrites the whole file.
    static void saveSkipWhatsapp(const QString& dataFolder, bool skip);
};

} // namespace gavrello
