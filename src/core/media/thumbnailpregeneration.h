#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <vector>

namespace gavrello {

class AppState;
class MediaTools;
class ShellThumbnail;
class ThumbCache;

// A file whose thumbnail can be made in advance: its hash and the path of its preferred copy.
struct ThumbnailSource {
    QString hash;
    QString mediaType;
    QString path;
};

// Fills the thumbnail cache ahead of need: the whole catalogue in a batch run (by the user,
// or five minutes after a scan), and the pins of a selected map area at once.
class ThumbnailPreGeneration : public QObject {
    Q_OBJECT

public:
    static constexpr int kGroupSize = 4;
    static constexpr std::chrono::milliseconds kAutoStartDelay{300'000};

    ThumbnailPreGeneration(AppState& state, ThumbCache& cache, ShellThumbnail& worker, MediaTools& tools,
                           QString temporaryFolder);

    QCoro::Task<> startThumbnailPreGeneration();
    // (Re)arms the automatic batch run.
    void scheduleAutoThumbGen();
    void cancelAutoThumbGen();
    bool autoThumbGenArmed() const { return m_autoTimer.isActive(); }
    void setAutoStartDelay(std::chrono::milliseconds delay) { m_autoTimer.setInterval(delay); }

    // Only the newest call goes on; an older one stops at its next pin.
    QCoro::Task<> pregenVisiblePins(std::vector<ThumbnailSource> pins);

    QCoro::Task<> clearThumbCache();

private:
    QCoro::Task<> warnOnceIfFfmpegMissing();
    QCoro::Task<std::vector<ThumbnailSource>> workList();
    QCoro::Task<> runBatch(std::vector<ThumbnailSource> items);
    QCoro::Task<bool> handleItem(ThumbnailSource item, std::optional<QString> ffmpeg);
    QCoro::Task<bool> tryItem(ThumbnailSource item, std::optional<QString> ffmpeg);
    QCoro::Task<bool> handleVideo(ThumbnailSource item, std::optional<QString> ffmpeg, QString cachePath);
    QCoro::Task<bool> handleImage(ThumbnailSource item, std::optional<QString> ffmpeg, QString cachePath);
    QCoro::Task<> pregenVisiblePin(ThumbnailSource pin, std::optional<QString> ffmpeg);
    void bumpMapThumbnailsIfNewest(quint64 run);

    AppState& m_state;
    ThumbCache& m_cache;
    ShellThumbnail& m_worker;
    MediaTools& m_tools;
    const QString m_temporaryFolder;
    QTimer m_autoTimer;
    quint64 m_visibleGeneration = 0;
};

} // namespace gavrello
