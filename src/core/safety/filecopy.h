#pragma once

#include <QString>

namespace gavrello {

// Copying one file onto a backup drive. Blocking disk work: call it off the Qt loop.
class FileCopy {
public:
    enum class Result { Copied, DestinationExists };

    // Copies `source` to `destination` unless something is there already (then nothing is
    // written). The bytes go to a hidden temporary file next to the destination, which takes
    // the destination's name only when complete, so a half-written file never bears it. The
    // modification time and permission bits follow the source. Throws Error.
    static Result copyNoReplace(const QString& source, const QString& destination);

    // Flushes what was written to the filesystem holding `folder` to its device: until then,
    // a drive pulled out may lose it.
    static void syncFilesystem(const QString& folder);
};

} // namespace gavrello
