#pragma once

#include <QByteArray>
#include <QString>

// What the media routes tell from a path's extension alone: the content type of a download,
// the kind of file a thumbnail is asked for, and how a downloaded file is named.
namespace gavrello::mediaformats {

// "image/jpeg", "video/mp4", … by the lower-cased extension; "application/octet-stream" for
// anything not in the table.
QByteArray downloadContentType(const QString& path);

// "video", "audio", "document", or "photo" for anything else.
QString mediaKindOfPath(const QString& path);

// The Content-Disposition of a download: the name percent-encoded as a URI component ("file"
// when there is none), so no quote or line break of a name reaches the header.
QByteArray attachmentDisposition(const QString& name);

} // namespace gavrello::mediaformats
