/*
 * Converts an image file to HEIC with libvips, using HEVC compression. It returns false when
 * libvips fails to start or the conversion throws.
 */
#include "support/heicwriter.h"

#include <vips/vips8>

namespace gavrello::test {

bool writeHeic(const std::string& source, const std::string& target)
{
    // libvips starts once, on the first call; a failed start is kept, and every later call returns
    // false.
    static const bool ready = VIPS_INIT("gavrello-tests") == 0;
    if (!ready)
        return false;
    try {
        vips::VImage::new_from_file(source.c_str())
            .heifsave(target.c_str(), vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
        return true;
    } catch (const vips::VError&) {
        return false;
    }
}

} // namespace gavrello::test
