// AppState's operations of the indexing subsystem.

#include "app/appstate.h"
#include "indexing/tempfilecleanup.h"
#include "indexing/volumescanner.h"
#include "platform/platform.h"

namespace gavrello {

QCoro::Task<> AppState::scanVolumeFiles(QString volumeId, QString scanRoot, QString volumeType, ScanOptions options)
{
    // The scanner lives in this coroutine's frame, so it stays alive until run() finishes.
    VolumeScanner scanner(*this, std::move(volumeId), std::move(scanRoot), std::move(volumeType), options, {});
    co_await scanner.run();
}

QCoro::Task<> AppState::cleanupTempFiles()
{
    // A plain function, not a coroutine: it hands back the cleanup's own task.
    return TempFileCleanup::run(TempFileCleanup::foldersOf(m_platform.folders));
}

} // namespace gavrello
