#pragma once

#include <string>

namespace gavrello::test {

// Writes the picture `source` as a HEIC file; false when libheif here cannot encode HEVC.
bool writeHeic(const std::string& source, const std::string& target);

} // namespace gavrello::test
