/*
 * Pure string rules over paths in either separator style, used to filter and compare folders; only
 * driveTag asks the system. The component tests look for a separator followed by a marker
 * character, so they find the marker at the start of any component after the first.
 */
#include "util/paths.h"

#include <QStorageInfo>

namespace gavrello::paths {

QChar separator(PathStyle style)
{
    return style == PathStyle::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

QStringView fileName(QStringView path, PathStyle style)
{
    // Nothing is trimmed, so a path ending in a separator has an empty name.
    const qsizetype last = path.lastIndexOf(separator(style));
    return last < 0 ? path : path.mid(last + 1);
}

QStringView parentFolderName(QStringView path, PathStyle style)
{
    const QChar sep = separator(style);
    const qsizetype last = path.lastIndexOf(sep);
    // With last at 0 the only separator leads the path, as in "/file", and there is no parent
    // name.
    if (last <= 0)
        return {};
    const qsizetype previous = path.lastIndexOf(sep, last - 1);
    // A relative path with a single separator, such as "a/b", also gives empty: a first component
    // is never returned.
    if (previous < 0)
        return {};
    return path.mid(previous + 1, last - previous - 1);
}

bool isHidden(QStringView path, PathStyle style)
{
    const QChar marker[] = {separator(style), QLatin1Char('.')};
    // Only a '.' after a separator counts, so a path that itself begins with '.', such as
    // ".config/x", is not reported hidden.
    return path.contains(QStringView(marker, 2));
}

bool isUnderTildeFolder(QStringView path, PathStyle style)
{
    const QChar marker[] = {separator(style), QLatin1Char('~')};
    return path.contains(QStringView(marker, 2));
}

bool isInDownloads(QStringView path, PathStyle style)
{
    // "{sep}downloads{sep}", "{sep}download{sep}" inside, or the same without the last
    // separator at the end.
    static const QString kNative[] = {QStringLiteral("/downloads/"), QStringLiteral("/download/")};
    static const QString kWindows[] = {QStringLiteral("\\downloads\\"), QStringLiteral("\\download\\")};
    for (const QString& marker : style == PathStyle::Windows ? kWindows : kNative) {
        // chopped(1) drops the marker's last separator, so "/home/u/Downloads" matches by its
        // ending and "/home/u/Downloads/x" by containing the marker.
        if (path.contains(marker, Qt::CaseInsensitive) || path.endsWith(QStringView(marker).chopped(1), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString comparableFolder(QStringView path, PathStyle style)
{
    // With the native style only trailing '/' are removed, so "/" becomes an empty string.
    QString folder = path.toString().toLower();
    if (style == PathStyle::Windows)
        folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QChar sep = separator(style);
    while (folder.endsWith(sep))
        folder.chop(1);
    return folder;
}

QString driveTag(const QString& path, PathStyle style)
{
    // The first two characters are taken as they are: "C:\Foto" gives "C:", a UNC path gives "\\".
    if (style == PathStyle::Windows)
        return path.left(2);
    const QStorageInfo storage(path);
    return storage.isValid() ? storage.rootPath() : path;
}

} // namespace gavrello::paths
