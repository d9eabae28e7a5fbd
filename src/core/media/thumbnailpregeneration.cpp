/*
 * Makes thumbnails ahead of time, both for the catalogue's files and for the pins visible on the
 * map. A batch run, started directly or by the single-shot auto timer, reads one preferred copy
 * per file, works through them in groups and skips files that are cached, oversized, non-visual or
 * HEIC. Each thumbnail is rendered by ffmpeg into a temporary file that is then copied into the
 * cache, or by the thumbnail worker when ffmpeg is missing. Progress and the running and cancel
 * flags live in AppState, and the pin lists are refreshed when a batch ends. Visible-pin runs are
 * numbered, so a newer request stops an older one.
 */
#include "media/thumbnailpregeneration.h"

#include "app/appstate.h"
#include "app/detachedtask.h"
#include "app/logservice.h"
#include "app/prompts.h"
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "media/mediacommands.h"
#include "media/mediatools.h"
#include "media/shellthumbnail.h"
#include "media/temporaryrender.h"
#include "media/thumbcache.h"
#include "platform/platform.h"
#include "platform/preferencestore.h"
#include "platform/standardfolders.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QDateTime>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace gavrello {

namespace {

// Applied only after a group made at least one thumbnail, so passes over already cached files do
// not slow down.
constexpr auto kPauseAfterProductiveGroup = 50ms;
// runBatch logs when i % 500 is below the group size: with groups of four that is at i = 0, 500,
// 1000, since 500 is a multiple of four.
constexpr int kProgressEvery = 500;
// Counts attempted pins, made or not: 45 attempts bump the map at 20 and 40, and once more at the
// end.
constexpr int kBumpEveryPins = 20;
constexpr qint64 kMaxVideoBytes = 2'147'483'648;
constexpr qint64 kMaxOtherBytes = 209'715'200;
const QString kFfmpegWarnedKey = QStringLiteral("ffmpeg_missing_warned");

const QStringList kNeverThumbnailed = {
    "mp3", "m4a", "opus", "ogg", "wav", "aac", "flac", "wma", "pdf", "doc", "docx",
    "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp", "csv", "txt", "rtf",
};

QString clockTime()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

QString extensionOf(const QString& path)
{
    // Gives the text after the last dot, lower-cased: "IMG.HEIC" gives "heic", and a name with no
    // dot gives an empty string.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

bool isHeic(const QString& extension)
{
    return extension == u"heic" || extension == u"heif";
}

bool hasCachedThumbnail(const QString& cachePath)
{
    const QFileInfo cached(cachePath);
    // An empty file does not count, so a zero-byte leftover is made again.
    return cached.exists() && cached.size() > 0;
}

} // namespace

ThumbnailPreGeneration::ThumbnailPreGeneration(AppState& state, ThumbCache& cache, ShellThumbnail& worker,
                                               MediaTools& tools, QString temporaryFolder)
    : m_state(state)
    , m_cache(cache)
    , m_worker(worker)
    , m_tools(tools)
    , m_temporaryFolder(std::move(temporaryFolder))
{
    // Single-shot: calling scheduleAutoThumbGen again restarts the countdown rather than queuing a
    // second run.
    m_autoTimer.setSingleShot(true);
    m_autoTimer.setInterval(kAutoStartDelay);
    connect(&m_autoTimer, &QTimer::timeout, this, [this] {
        // Checked when the timer fires, because a run may have begun by hand during the wait.
        if (m_state.isDisposed() || m_state.thumbGenRunning())
            return;
        logPrint(QStringLiteral("[AutoThumb] Avvio automatico miniature dopo 5 min dalla scansione"));
        startDetached(startThumbnailPreGeneration());
    });
}

void ThumbnailPreGeneration::scheduleAutoThumbGen()
{
    m_autoTimer.start();
}

void ThumbnailPreGeneration::cancelAutoThumbGen()
{
    m_autoTimer.stop();
}

QCoro::Task<> ThumbnailPreGeneration::warnOnceIfFfmpegMissing()
{
    if (m_tools.findFfmpeg() || m_state.isDisposed())
        co_return;
    PreferenceStore& preferences = m_state.platform().preferences;
    if (preferences.isTrue(kFfmpegWarnedKey))
        co_return;
    // Marked before asking, so the notice appears only once even if the prompt is dismissed or
    // never answered.
    preferences.setValue(kFfmpegWarnedKey, true);
    Question question;
    question.title = QStringLiteral("FFmpeg non trovato");
    question.text = QStringLiteral(
                        "Le miniature di foto JPEG/PNG vengono generate normalmente.\n\n"
                        "FFmpeg serve solo per le miniature dei video e delle foto HEIC (tipiche degli iPhone).\n\n"
                        "Se è il tuo caso:\n"
                        "1. Installa il pacchetto ffmpeg della tua distribuzione (per esempio: sudo apt install ffmpeg)\n"
                        "2. Oppure copia il programma ffmpeg nella cartella di Gavrello:\n"
                        "    %1\n\n"
                        "Riavvia Gavrello dopo averlo installato.")
                        .arg(QCoreApplication::applicationDirPath());
    question.buttons.push_back({QStringLiteral("continue"), QStringLiteral("Continua senza FFmpeg"), ButtonStyle::Raised});
    co_await m_state.prompts().ask(std::move(question));
}

QCoro::Task<std::vector<ThumbnailSource>> ThumbnailPreGeneration::workList()
{
    // Keeps one row per mapped file. Copies with status ok or local that pass the path filter are
    // ranked by the preferred copy order, and only rank 1 stays. The LEFT JOIN keeps copies that
    // have no volume row.
    const QString sql = QStringLiteral(
                            "SELECT id, media_type, path FROM ("
                            " SELECT mf.hash AS id, mf.media_type AS media_type, fc.path AS path,"
                            " ROW_NUMBER() OVER (PARTITION BY mf.id ORDER BY %1) AS copy_rank"
                            " FROM mapped_files mf JOIN file_copies fc ON fc.mapped_file_id = mf.id"
                            " LEFT JOIN volumes v ON v.id = fc.volume_id"
                            " WHERE fc.status IN ('ok','local') AND %2"
                            ") WHERE copy_rank = 1")
                            .arg(queries::preferredCopyOrder(QStringLiteral("fc"), QStringLiteral("v")),
                                 queries::pcPathFilter(QStringLiteral("fc")));
    SqlParams params{queries::profilePrefix(m_state.platform().folders.home())};
    const SqlRows rows = co_await m_state.db().select(sql, std::move(params));
    std::vector<ThumbnailSource> items;
    items.reserve(rows.size());
    // Null columns become an empty id or path and the photo type; tryItem later skips an empty
    // path.
    for (const SqlRow& row : rows)
        items.push_back({row.text(QStringLiteral("id")).value_or(QString()), row.text(QStringLiteral("media_type")).value_or(queries::kPhoto),
                         row.text(QStringLiteral("path")).value_or(QString())});
    co_return items;
}

QCoro::Task<> ThumbnailPreGeneration::startThumbnailPreGeneration()
{
    if (m_state.thumbGenRunning())
        co_return;
    co_await warnOnceIfFfmpegMissing();
    // Checked again because the warning prompt is awaited, and another start can begin in the
    // meantime.
    if (m_state.isDisposed() || m_state.thumbGenRunning())
        co_return;
    m_state.setThumbGenRunning(true);
    // Clears a cancel left over from an earlier run, which would otherwise stop this one before
    // its first item.
    m_state.setThumbGenCancelRequested(false);
    try {
        std::vector<ThumbnailSource> items = co_await workList();
        co_await runBatch(std::move(items));
    } catch (...) {
        m_state.setThumbGenRunning(false);
        startDetached(m_state.refreshPinsFromDb());
        throw;
    }
    m_state.setThumbGenRunning(false);
    if (!m_state.isDisposed())
        co_await m_state.refreshPinsFromDb();
}

QCoro::Task<> ThumbnailPreGeneration::runBatch(std::vector<ThumbnailSource> items)
{
    const int total = int(items.size());
    m_state.setThumbGenTotal(total);
    m_state.setThumbGenDone(0);
    logPrint(QStringLiteral("[ThumbPreGen %1] Avvio: %2 file").arg(clockTime()).arg(total));
    const std::optional<QString> ffmpeg = m_tools.findFfmpeg();
    logPrint(QStringLiteral("[ThumbPreGen] FFmpeg: %1").arg(ffmpeg.value_or(QStringLiteral("NON TROVATO"))));

    struct {
        int generated = 0;
        int skipped = 0;
    } counts;
    // Cancel and dispose are read between groups, so a group already started runs to its end.
    for (int i = 0; i < total && !m_state.thumbGenCancelRequested() && !m_state.isDisposed(); i += kGroupSize) {
        // Four at a time: enough to keep both the worker and ffmpeg busy, little enough to
        // leave the machine usable.
        std::vector<QCoro::Task<bool>> group;
        // QCoro tasks start running when called, so the items of a group proceed together and are
        // then awaited in order.
        for (int j = i; j < std::min(total, i + kGroupSize); ++j)
            group.push_back(handleItem(items[size_t(j)], ffmpeg));
        bool productive = false;
        for (QCoro::Task<bool>& item : group) {
            const bool made = co_await item;
            (made ? counts.generated : counts.skipped)++;
            productive = productive || made;
        }
        // The done count shown is AppState's, already raised by handleItem for each finished item.
        if (i % kProgressEvery < kGroupSize)
            logPrint(QStringLiteral("[ThumbPreGen %1] %2/%3 generati=%4 saltati=%5")
                         .arg(clockTime())
                         .arg(m_state.thumbGenDone())
                         .arg(total)
                         .arg(counts.generated)
                         .arg(counts.skipped));
        if (productive)
            co_await QCoro::sleepFor(kPauseAfterProductiveGroup);
    }
    logPrint(QStringLiteral("[ThumbPreGen %1] Completato: generati=%2 saltati=%3")
                 .arg(clockTime())
                 .arg(counts.generated)
                 .arg(counts.skipped));
}

QCoro::Task<bool> ThumbnailPreGeneration::handleItem(ThumbnailSource item, std::optional<QString> ffmpeg)
{
    const bool made = co_await tryItem(std::move(item), std::move(ffmpeg));
    // Every item counts, made or skipped, so the progress reaches the total.
    m_state.setThumbGenDone(m_state.thumbGenDone() + 1);
    co_return made;
}

QCoro::Task<bool> ThumbnailPreGeneration::tryItem(ThumbnailSource item, std::optional<QString> ffmpeg)
{
    if (m_state.thumbGenCancelRequested())
        co_return false;
    const QString extension = extensionOf(item.path);
    const QFileInfo file(item.path);
    const bool isVideo = item.mediaType == queries::kVideo;
    // Missing paths, documents, audio, listed extensions and oversized files all count as skipped.
    if (item.path.isEmpty() || !file.exists() || item.mediaType == queries::kDocument
        || item.mediaType == queries::kAudio || kNeverThumbnailed.contains(extension)
        || file.size() > (isVideo ? kMaxVideoBytes : kMaxOtherBytes))
        co_return false;
    // pathFor returns nothing for a hash that isUsableHash rejects, and it creates the sub-folder.
    const std::optional<QString> cachePath = m_cache.pathFor(item.hash);
    // HEIC thumbnails are made only on request.
    if (!cachePath || hasCachedThumbnail(*cachePath) || isHeic(extension))
        co_return false;
    try {
        if (isVideo)
            co_return co_await handleVideo(item, ffmpeg, *cachePath);
        co_return co_await handleImage(item, ffmpeg, *cachePath);
    } catch (const std::exception& e) {
        logPrint(QStringLiteral("[ThumbPreGen] Errore %1: %2").arg(extension, QString::fromUtf8(e.what())));
        co_return false;
    }
}

QCoro::Task<bool> ThumbnailPreGeneration::handleVideo(ThumbnailSource item, std::optional<QString> ffmpeg,
                                                      QString cachePath)
{
    if (!ffmpeg) {
        logPrint(QStringLiteral("[ThumbPreGen] FFmpeg non disponibile per video: %1").arg(item.path));
        co_return false;
    }
    // The hash passed pathFor's check, so it holds only letters, digits, _ and -, and the name
    // stays inside the temporary folder.
    const QString temporary = m_temporaryFolder + QStringLiteral("/gavrello_pre_%1.jpg").arg(item.hash);
    const TemporaryRender render =
        co_await renderToTemporary(*ffmpeg, mediacommands::videoThumbnailPregen(item.path, temporary), temporary);
    // A nonzero exit or a missing file is one failure, and an empty file is logged separately
    // below. Both remove the temporary here, because copyIntoCache, which would delete it, is not
    // reached.
    if (render.exitCode != 0 || render.size < 0) {
        QFile::remove(temporary);
        logPrint(QStringLiteral("[ThumbPreGen] Video FFmpeg exit=%1 path=%2")
                     .arg(render.exitCode)
                     .arg(QFileInfo(item.path).fileName()));
        co_return false;
    }
    if (render.size == 0) {
        QFile::remove(temporary);
        logPrint(QStringLiteral("[ThumbPreGen] Video thumb vuoto: %1").arg(item.path));
        co_return false;
    }
    co_return copyIntoCache(temporary, cachePath);
}

QCoro::Task<bool> ThumbnailPreGeneration::handleImage(ThumbnailSource item, std::optional<QString> ffmpeg,
                                                      QString cachePath)
{
    bool made = false;
    if (!ffmpeg) {
        // Without ffmpeg, the worker writes straight to the cache path.
        made = co_await m_worker.generate(item.path, cachePath);
    } else {
        const QString temporary = m_temporaryFolder + QStringLiteral("/gavrello_pre_%1.jpg").arg(item.hash);
        const TemporaryRender render =
            co_await renderToTemporary(*ffmpeg, mediacommands::imageThumbnailPregen(item.path, temporary), temporary);
        made = render.succeeded() && copyIntoCache(temporary, cachePath);
        // Needed when the render failed: the && then skips copyIntoCache, which would otherwise
        // have deleted the temporary.
        QFile::remove(temporary);
    }
    if (!made)
        logPrint(QStringLiteral("[ThumbPreGen] FAIL %1 %2").arg(extensionOf(item.path), QFileInfo(item.path).fileName()));
    co_return made;
}

QCoro::Task<> ThumbnailPreGeneration::pregenVisiblePins(std::vector<ThumbnailSource> pins)
{
    // A newer call raises the counter, so this loop stops at its next pin and its bumps are
    // dropped.
    const quint64 run = ++m_visibleGeneration;
    const std::optional<QString> ffmpeg = m_tools.findFfmpeg();
    int counted = 0;
    for (const ThumbnailSource& pin : pins) {
        if (m_visibleGeneration != run || m_state.isDisposed())
            co_return;
        if (pin.path.isEmpty())
            continue;
        const std::optional<QString> cachePath = m_cache.pathFor(pin.hash);
        // Already cached pins are passed over and do not count toward the bump interval.
        if (!cachePath || hasCachedThumbnail(*cachePath))
            continue;
        co_await pregenVisiblePin(pin, ffmpeg);
        if (++counted % kBumpEveryPins == 0)
            bumpMapThumbnailsIfNewest(run);
    }
    bumpMapThumbnailsIfNewest(run);
}

QCoro::Task<> ThumbnailPreGeneration::pregenVisiblePin(ThumbnailSource pin, std::optional<QString> ffmpeg)
{
    const QString extension = extensionOf(pin.path);
    // This cannot be empty: the caller only comes here after pathFor returned a path for the same
    // hash.
    const std::optional<QString> cachePath = m_cache.pathFor(pin.hash);
    bool made = false;
    if (ffmpeg) {
        const QString temporary = m_temporaryFolder + QStringLiteral("/gavrello_vp_%1.jpg").arg(pin.hash);
        // Unlike the batch, HEIC pins are made here, with a command of their own.
        const ToolCommand command = isHeic(extension) ? mediacommands::heicThumbnailVisiblePins(pin.path, temporary)
                                                      : mediacommands::otherThumbnailVisiblePins(pin.path, temporary);
        const TemporaryRender render = co_await renderToTemporary(*ffmpeg, command, temporary);
        made = render.succeeded() && copyIntoCache(temporary, *cachePath);
        QFile::remove(temporary);
    }
    // The worker is the fallback both when ffmpeg is missing and when its render failed; only a
    // failure of both is logged.
    if (!made && !(co_await m_worker.generate(pin.path, *cachePath)))
        logPrint(QStringLiteral("[VisPregen] FAIL %1 %2").arg(extension, QFileInfo(pin.path).fileName()));
}

void ThumbnailPreGeneration::bumpMapThumbnailsIfNewest(quint64 run)
{
    if (m_visibleGeneration == run && !m_state.isDisposed())
        m_state.bumpThumbs();
}

QCoro::Task<> ThumbnailPreGeneration::clearThumbCache()
{
    // Runs the deletion on Qt's thread pool; the coroutine resumes with the count when it
    // finishes.
    QFuture<int> clearing = QtConcurrent::run([this] { return m_cache.clear(); });
    const int deleted = co_await clearing;
    // Skipped if the state was disposed while the files were being deleted.
    if (!m_state.isDisposed())
        m_state.showNotice(QStringLiteral("Cache thumbnail svuotata: %1 file eliminati").arg(deleted));
}

} // namespace gavrello
