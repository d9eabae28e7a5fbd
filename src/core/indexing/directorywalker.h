#pragma once

#include <QStringList>

#include <memory>
#include <vector>

namespace gavrello {

// Lists the files a scan may index under its roots, one root after the other, in the
// filesystem's own order, without following links. Hidden, "~" and Download folders are not
// entered at all (nothing under them could be indexed). Errors are logged and the listing goes
// on. Not thread-safe: one thread at a time may call next().
class DirectoryWalker {
public:
    DirectoryWalker(QStringList roots, bool skipWhatsapp);
    ~DirectoryWalker();
    DirectoryWalker(const DirectoryWalker&) = delete;
    DirectoryWalker& operator=(const DirectoryWalker&) = delete;

    // The next files (at most `limit`) that pass the scan's path rules; empty at the end.
    QStringList next(int limit);

    // The scan's path rules, in order: hidden entries, "~" folders, Download folders, WhatsApp
    // media (when skipped), unsupported extensions.
    static bool accepts(const QString& path, bool skipWhatsapp);

private:
    struct OpenDirectory;
    bool openNextRoot();

    const QStringList m_roots;
    const bool m_skipWhatsapp;
    int m_nextRoot = 0;
    std::vector<std::unique_ptr<OpenDirectory>> m_stack;
};

} // namespace gavrello
