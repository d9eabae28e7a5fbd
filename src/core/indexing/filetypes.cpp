/*
 * Holds the four extension lists and checks membership in each. isSupported and mediaType combine
 * them; no extension appears in two lists, so mediaType's order does not change its answer.
 */
#include "indexing/filetypes.h"

#include "catalogue/queries.h"

#include <algorithm>
#include <array>

namespace gavrello {

namespace {

constexpr std::array kPhoto{u"jpg",  u"jpeg", u"jps", u"jp2", u"j2k",  u"jpf",  u"jpx", u"png",
                            u"heic", u"heif", u"gif", u"webp", u"tiff", u"tif", u"bmp", u"avif"};
constexpr std::array kVideo{u"mp4", u"mov", u"avi", u"mkv", u"m4v", u"wmv", u"flv", u"3gp", u"ts"};
constexpr std::array kAudio{u"mp3", u"m4a", u"opus", u"ogg", u"wav", u"aac", u"flac"};
constexpr std::array kDocument{u"pdf"};

// A linear search with case-insensitive comparison, so "JPG" and "jpg" both match without
// lower-casing first.
template <size_t N>
bool listed(const std::array<const char16_t*, N>& list, QStringView extension)
{
    return std::any_of(list.begin(), list.end(), [extension](const char16_t* entry) {
        return extension.compare(QStringView(entry), Qt::CaseInsensitive) == 0;
    });
}

} // namespace

bool FileTypes::isPhoto(QStringView extension) { return listed(kPhoto, extension); }
bool FileTypes::isVideo(QStringView extension) { return listed(kVideo, extension); }
bool FileTypes::isAudio(QStringView extension) { return listed(kAudio, extension); }
bool FileTypes::isDocument(QStringView extension) { return listed(kDocument, extension); }

bool FileTypes::isSupported(QStringView extension)
{
    return isPhoto(extension) || isVideo(extension) || isAudio(extension) || isDocument(extension);
}

QString FileTypes::mediaType(QStringView extension)
{
    if (isPhoto(extension))
        return queries::kPhoto;
    if (isVideo(extension))
        return queries::kVideo;
    if (isAudio(extension))
        return queries::kAudio;
    if (isDocument(extension))
        return queries::kDocument;
    return {};
}

QString FileTypes::extensionOf(QStringView path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Takes the last '.' anywhere in the string, so callers pass a file name when folders may
    // contain dots. "archive.TAR.GZ" gives "gz".
    return dot < 0 ? QString() : path.mid(dot + 1).toString().toLower();
}

} // namespace gavrello
