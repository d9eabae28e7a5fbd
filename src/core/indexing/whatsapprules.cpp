/*
 * Decides whether a path or file name is WhatsApp chat media, by a "whatsapp" folder in the path
 * and by names shaped like chat exports, with a separate rule for the scan and for the phone link.
 */
#include "indexing/whatsapprules.h"

#include <QString>

#include <initializer_list>

namespace gavrello {

namespace {

bool chatMediaName(QStringView name, std::initializer_list<QStringView> prefixes)
{
    for (const QStringView prefix : prefixes) {
        // The first matching prefix decides; "-wa" may appear anywhere in the name, so
        // "IMG-1-WA0003.jpg" matches and "IMG-1.jpg" does not.
        if (name.startsWith(prefix, Qt::CaseInsensitive))
            return name.contains(u"-wa", Qt::CaseInsensitive);
    }
    return false;
}

} // namespace

bool WhatsAppRules::scanSkips(QStringView path, paths::PathStyle style)
{
    static const QString kNativeFolder = QStringLiteral("/whatsapp");
    static const QString kWindowsFolder = QStringLiteral("\\whatsapp");
    // The separator must precede "whatsapp", so "/WhatsApp Images/a.jpg" and "/whatsapp.bak" match
    // but "/mywhatsapp" does not.
    if (path.contains(style == paths::PathStyle::Windows ? kWindowsFolder : kNativeFolder, Qt::CaseInsensitive))
        return true;
    const QStringView name = paths::fileName(path, style);
    // The trailing space is required: "WhatsApp Image 1.jpg" matches, "WhatsAppX.jpg" does not.
    return name.startsWith(u"whatsapp ", Qt::CaseInsensitive)
        || chatMediaName(name, {u"img-", u"vid-", u"aud-", u"stk-"});
}

bool WhatsAppRules::isWhatsAppFile(QStringView name, QStringView path, QStringView folder)
{
    return path.contains(u"whatsapp", Qt::CaseInsensitive) || folder.contains(u"whatsapp", Qt::CaseInsensitive)
        || chatMediaName(name, {u"img-", u"vid-", u"aud-", u"stk-", u"ptt-"});
}

} // namespace gavrello
