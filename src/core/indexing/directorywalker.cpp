/*
 * Walks the scan roots depth-first and keeps its place between calls, so each next() resumes where
 * the last one stopped. m_stack holds the open folders, deepest last. next() reads one entry of
 * the top folder at a time: it pushes subfolders that prunes() lets through, collects regular
 * files that accepts() passes, and pops a folder when its entries run out. openNextRoot() then
 * moves on to the next root.
 */
#include "indexing/directorywalker.h"

#include "app/logservice.h"
#include "indexing/filetypes.h"
#include "indexing/whatsapprules.h"
#include "util/paths.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace gavrello {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Nothing below such a folder could pass the path rules.
bool prunes(const QString& folder)
{
    return paths::isHidden(folder) || paths::isUnderTildeFolder(folder) || paths::isInDownloads(folder);
}

} // namespace

// Owns one open DIR handle and closes it when destroyed, so popping it off m_stack closes the
// folder. Copying is deleted so that each handle is closed once.
struct DirectoryWalker::OpenDirectory {
    OpenDirectory(QString folder, DIR* dir)
        : path(std::move(folder))
        , handle(dir)
    {
    }
    ~OpenDirectory() { closedir(handle); }
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;

    const QString path;
    DIR* const handle;
};

DirectoryWalker::DirectoryWalker(QStringList roots, bool skipWhatsapp)
    : m_roots(std::move(roots))
    , m_skipWhatsapp(skipWhatsapp)
{
}

DirectoryWalker::~DirectoryWalker() = default;

bool DirectoryWalker::accepts(const QString& path, bool skipWhatsapp)
{
    // The folder rules are checked again on the file's own path, because prunes() sees only
    // folders below a root and never the roots themselves.
    if (paths::isHidden(path) || paths::isUnderTildeFolder(path) || paths::isInDownloads(path))
        return false;
    if (skipWhatsapp && WhatsAppRules::scanSkips(path))
        return false;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && FileTypes::isSupported(QStringView(path).mid(dot + 1));
}

bool DirectoryWalker::openNextRoot()
{
    // A root that cannot be opened is logged and skipped. Returns false only once every remaining
    // root has been tried.
    while (m_nextRoot < m_roots.size()) {
        const QString root = m_roots[m_nextRoot++];
        DIR* handle = opendir(QFile::encodeName(root).constData());
        if (!handle) {
            logPrint(QStringLiteral("[Scan] Errore listdir %1: %2").arg(root, systemError(errno)));
            continue;
        }
        m_stack.push_back(std::make_unique<OpenDirectory>(root, handle));
        return true;
    }
    return false;
}

QStringList DirectoryWalker::next(int limit)
{
    QStringList files;
    // The loop stops short of `limit` only when the roots are used up, so a short result means the
    // walk is over.
    while (files.size() < limit) {
        if (m_stack.empty() && !openNextRoot())
            break;
        OpenDirectory& current = *m_stack.back();
        // readdir returns null both at the end and on error, and errno, cleared first, is the only
        // way to tell them apart.
        errno = 0;
        const dirent* entry = readdir(current.handle);
        if (!entry) {
            if (errno != 0)
                logPrint(QStringLiteral("[Scan] Accesso negato: %1: %2").arg(current.path, systemError(errno)));
            m_stack.pop_back();
            continue;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString path = current.path + QLatin1Char('/') + QFile::decodeName(entry->d_name);
        unsigned char type = entry->d_type;
        // Some filesystems leave d_type unset. lstat, not stat, is used so that a link is classed
        // as a link and not followed; anything neither folder nor regular file is skipped.
        if (type == DT_UNKNOWN) {
            struct stat info;
            if (lstat(QFile::encodeName(path).constData(), &info) != 0) {
                logPrint(QStringLiteral("[Scan] Accesso negato: %1: %2").arg(path, systemError(errno)));
                continue;
            }
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            if (prunes(path))
                continue;
            DIR* handle = opendir(QFile::encodeName(path).constData());
            if (!handle) {
                logPrint(QStringLiteral("[Scan] Accesso negato: %1: %2").arg(path, systemError(errno)));
                continue;
            }
            // The subfolder is read to its end before the rest of its parent, since reading always
            // continues from the top of the stack.
            m_stack.push_back(std::make_unique<OpenDirectory>(path, handle));
        } else if (type == DT_REG && accepts(path, m_skipWhatsapp)) {
            files.append(path);
        }
    }
    return files;
}

} // namespace gavrello
