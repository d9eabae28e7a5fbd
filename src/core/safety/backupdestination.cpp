#include "safety/backupdestination.h"

#include "catalogue/queries.h"

namespace gavrello {

namespace {

QString withoutTrailingSeparators(QString path, QChar separator)
{
    while (path.endsWith(separator))
        path.chop(1);
    return path;
}

// A catalogue name comes from scans but also from the phone: only its last component is a
// file name, and "." or ".." are none.
QString safeFileName(const QString& name, const QString& source, paths::PathStyle style)
{
    QString candidate = name;
    candidate.replace(QLatin1Char('\\'), QLatin1Char('/'));
    candidate = paths::fileName(candidate, paths::PathStyle::Native).toString();
    if (candidate.isEmpty() || candidate == QLatin1String(".") || candidate == QLatin1String(".."))
        return paths::fileName(source, style).toString();
    return candidate;
}

} // namespace

QString BackupDestination::mediaFolder(const QString& mediaType)
{
    if (mediaType == queries::kPhoto)
        return QStringLiteral("Pictures");
    if (mediaType == queries::kVideo)
        return QStringLiteral("Videos");
    if (mediaType == queries::kAudio)
        return QStringLiteral("Music");
    return QStringLiteral("Documents");
}

QString BackupDestination::of(const QString& source, const QString& name, const QString& mediaType,
                              const QString& backupPath, const QString& profile, paths::PathStyle style)
{
    const QChar separator = paths::separator(style);
    const QString root = withoutTrailingSeparators(backupPath, separator);
    // Whole folder names only: "/home/anna" is no prefix of "/home/annalisa/x.jpg". Windows
    // paths ignore letter case, native ones do not.
    const QString home = withoutTrailingSeparators(profile, separator) + separator;
    const Qt::CaseSensitivity caseRule = style == paths::PathStyle::Windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (home.size() > 1 && source.startsWith(home, caseRule))
        return root + separator + source.mid(home.size());
    return root + separator + mediaFolder(mediaType) + separator + safeFileName(name, source, style);
}

QString BackupDestination::numbered(const QString& path, int n, paths::PathStyle style)
{
    const qsizetype nameStart = path.lastIndexOf(paths::separator(style)) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    const qsizetype stemEnd = dot > nameStart ? dot : path.size();
    return path.left(stemEnd) + QStringLiteral(" (%1)").arg(n) + path.mid(stemEnd);
}

} // namespace gavrello
