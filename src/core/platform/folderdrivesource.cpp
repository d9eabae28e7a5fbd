/*
 * Keeps a list of fake drives and a system root under one mutex, so a test can plug and unplug
 * drives while another thread calls listDrives; every read returns a copy taken under the lock.
 */
#include "platform/folderdrivesource.h"

#include <algorithm>

namespace gavrello {

std::vector<Drive> FolderDriveSource::listDrives() const
{
    const QMutexLocker lock(&m_mutex);
    return m_drives;
}

QString FolderDriveSource::systemDriveRoot() const
{
    const QMutexLocker lock(&m_mutex);
    return m_systemDriveRoot;
}

void FolderDriveSource::plug(const Drive& drive)
{
    const QMutexLocker lock(&m_mutex);
    // Drives match by root path only. A replaced drive keeps its place in the order, and a new one
    // goes last.
    const auto same = std::find_if(m_drives.begin(), m_drives.end(),
                                   [&](const Drive& plugged) { return plugged.rootPath == drive.rootPath; });
    if (same != m_drives.end())
        *same = drive;
    else
        m_drives.push_back(drive);
}

void FolderDriveSource::unplug(const QString& rootPath)
{
    const QMutexLocker lock(&m_mutex);
    // Removes every drive at that root; an unknown root changes nothing.
    std::erase_if(m_drives, [&](const Drive& drive) { return drive.rootPath == rootPath; });
}

void FolderDriveSource::setSystemDriveRoot(const QString& rootPath)
{
    const QMutexLocker lock(&m_mutex);
    m_systemDriveRoot = rootPath;
}

} // namespace gavrello
