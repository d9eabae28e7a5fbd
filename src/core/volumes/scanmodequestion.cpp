/*
 * Asks the user whether a manual volume scan should cover every file or only new ones. It builds a
 * two-button question with a countdown that picks "new files" on its own after three seconds. It
 * then awaits the prompt service and maps the chosen button key to a ScanMode, or to no mode when
 * the prompt ends without an answer.
 */
#include "volumes/scanmodequestion.h"

#include "app/prompts.h"

namespace gavrello {

namespace {
// Used twice: once as the countdown's length, and once to write the first text before any tick.
constexpr int kAutomaticAfterSeconds = 3;
// Button keys: the answer comes back as one of these keys, never as the visible label.
const QString kAllFiles = QStringLiteral("all");
const QString kNewFiles = QStringLiteral("new");
} // namespace

QCoro::Task<std::optional<ScanMode>> askScanMode(Prompts& prompts)
{
    Question question;
    question.title = QStringLiteral("Scansiona volumi");
    question.buttons = {{kAllFiles, QStringLiteral("Tutti i file")},
                        {kNewFiles, QStringLiteral("Trova nuovi file"), ButtonStyle::Raised}};
    // The countdown answers with kNewFiles when it runs out. The text function picks the Italian
    // singular "secondo" for 1 and "secondi" for every other count.
    question.countdown = Countdown{kAutomaticAfterSeconds, kNewFiles, [](int seconds) {
                                       return QStringLiteral("Avvio automatico tra %1 second%2...")
                                           .arg(seconds)
                                           .arg(seconds == 1 ? QLatin1Char('o') : QLatin1Char('i'));
                                   }};
    // The question needs a text before the first tick, so it takes the countdown's text for the
    // full three seconds: "Avvio automatico tra 3 secondi...".
    question.text = question.countdown->text(kAutomaticAfterSeconds);
    const std::optional<QString> answer = co_await prompts.ask(std::move(question));
    if (!answer)
        co_return std::nullopt;
    // Only the kAllFiles key gives a full scan; any other answer, including the countdown's
    // kNewFiles, gives NewFilesOnly.
    co_return *answer == kAllFiles ? ScanMode::Full : ScanMode::NewFilesOnly;
}

} // namespace gavrello
