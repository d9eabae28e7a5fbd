/*
 * Tells the media routes what to send from a path's extension alone. downloadContentType looks the
 * extension up in a fixed table to get a download's Content-Type. mediaKindOfPath sorts extensions
 * into video, audio, document or photo for thumbnail requests. attachmentDisposition builds a
 * download's Content-Disposition header from the content's name.
 */
#include "phonelink/mediaformats.h"

#include "catalogue/queries.h"
#include "indexing/filetypes.h"

#include <QStringList>
#include <QUrl>

namespace gavrello::mediaformats {

namespace {

struct ContentType {
    const char* extension;
    const char* type;
};

constexpr ContentType kDownloadTypes[] = {
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"webp", "image/webp"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"avi", "video/x-msvideo"},
    {"mkv", "video/x-matroska"},
    {"3gp", "video/3gpp"},
    {"pdf", "application/pdf"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
};

// These lists serve thumbnails only; what the catalogue indexes is decided elsewhere.
const QStringList kVideoExtensions = {"mp4", "mov", "avi", "mkv", "m4v", "wmv", "flv", "3gp"};
const QStringList kAudioExtensions = {"mp3", "m4a", "flac", "wav", "aac", "ogg"};
const QStringList kDocumentExtensions = {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx"};

} // namespace

QByteArray downloadContentType(const QString& path)
{
    const QString extension = FileTypes::extensionOf(path);
    // A linear scan where the first exact match wins, and both "jpg" and "jpeg" give image/jpeg.
    // An extension that appears only in the thumbnail lists, such as "m4v" or "xlsx", falls
    // through to octet-stream.
    for (const ContentType& entry : kDownloadTypes) {
        if (extension == QLatin1String(entry.extension))
            return entry.type;
    }
    return QByteArrayLiteral("application/octet-stream");
}

QString mediaKindOfPath(const QString& path)
{
    const QString extension = FileTypes::extensionOf(path);
    // The lists are checked in order: video, then audio, then document.
    if (kVideoExtensions.contains(extension))
        return queries::kVideo;
    if (kAudioExtensions.contains(extension))
        return queries::kAudio;
    if (kDocumentExtensions.contains(extension))
        return queries::kDocument;
    // Photo is the default, so "heic" and an unknown extension such as "txt" both count as photos.
    return queries::kPhoto;
}

// The exclude list keeps ! * ' ( ) unencoded, on top of the letters, digits and - . _ ~ that
// toPercentEncoding already leaves alone. For example, "a b\".jpg" becomes attachment;
// filename="a%20b%22.jpg".
QByteArray attachmentDisposition(const QString& name)
{
    // What a URI component keeps as it is: letters, digits and - _ . ! ~ * ' ( ).
    const QByteArray encoded = name.isEmpty() ? QByteArrayLiteral("file") : QUrl::toPercentEncoding(name, "!*'()");
    return QByteArrayLiteral("attachment; filename=\"") + encoded + '"';
}

} // namespace gavrello::mediaformats
