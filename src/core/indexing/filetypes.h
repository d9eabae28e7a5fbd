#pragma once

#include <QString>
#include <QStringView>

namespace gavrello {

// The four extension lists that decide what the catalogue indexes, and the media type each
// gives. Extensions are compared in lower case; no other list in the program decides indexing.
class FileTypes {
public:
    static bool isPhoto(QStringView extension);
    static bool isVideo(QStringView extension);
    static bool isAudio(QStringView extension);
    static bool isDocument(QStringView extension);
    static bool isSupported(QStringView extension);

    // "photo", "video", "audio" or "document", tested in that order; empty when unsupported.
    static QString mediaType(QStringView extension);

    // The text after the last '.' of `path`, lower-cased; empty when there is no '.'.
    static QString extensionOf(QStringView path);
};

} // namespace gavrello
