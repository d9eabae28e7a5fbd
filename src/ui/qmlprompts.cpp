/*
 * Turns awaited prompts into properties and invokable calls for the window. ask and pickFolder
 * queue a ticketed request, then wait on the answered or folderChosen signal until their own
 * ticket comes back. The front of each queue is what the window shows. answer, dismiss, the
 * countdown timer, folderPicked and folderPickerCancelled end that front entry by popping it,
 * updating the view and then emitting its ticket. The pairing dialog holds one card, and its
 * coroutine waits until the card is closed or replaced. closeAll releases every waiter as
 * dismissed or cancelled.
 */
#include "qmlprompts.h"

#include <QCoroSignal>
#include <QVariantMap>

using namespace std::chrono_literals;

namespace gavrello {

namespace {
// Plain, and any value outside the two listed cases, falls through to "plain".
QString styleName(ButtonStyle style)
{
    switch (style) {
    case ButtonStyle::Raised: return QStringLiteral("raised");
    case ButtonStyle::Destructive: return QStringLiteral("destructive");
    case ButtonStyle::Plain: break;
    }
    return QStringLiteral("plain");
}
} // namespace

QmlPrompts::QmlPrompts(QObject* parent)
    : QObject(parent)
{
    // One tick a second; countDown turns each tick into one second less on the front question.
    m_countdown.setInterval(1s);
    connect(&m_countdown, &QTimer::timeout, this, &QmlPrompts::countDown);
}

QCoro::Task<std::optional<QString>> QmlPrompts::ask(Question question)
{
    // Questions, pickers and pairing cards draw tickets from one counter, so each waiter's ticket
    // is unique.
    const quint64 ticket = m_nextTicket++;
    m_queue.push_back({ticket, std::move(question)});
    // A question is shown at once only if the queue was empty; later ones wait until finishCurrent
    // brings them to the front.
    if (m_queue.size() == 1)
        showCurrent();
    for (;;) {
        // Every answer wakes every waiting ask; a waiter whose ticket differs goes back to
        // waiting.
        const auto [answeredTicket, key, dismissed] = co_await qCoro(this, &QmlPrompts::answered);
        if (answeredTicket != ticket)
            continue;
        if (dismissed)
            co_return std::nullopt;
        co_return key;
    }
}

QCoro::Task<std::optional<QString>> QmlPrompts::pickFolder(QString title, QString startFolder)
{
    const quint64 ticket = m_nextTicket++;
    m_pickers.push_back({ticket, std::move(title), std::move(startFolder)});
    // The picker notification fires only when this request is the front one.
    if (m_pickers.size() == 1)
        Q_EMIT folderPickerChanged();
    for (;;) {
        const auto [chosenTicket, folder, cancelled] = co_await qCoro(this, &QmlPrompts::folderChosen);
        if (chosenTicket != ticket)
            continue;
        if (cancelled)
            co_return std::nullopt;
        co_return folder;
    }
}

void QmlPrompts::showCurrent()
{
    m_countdown.stop();
    // Each new front question restarts the timer from its own seconds, so a countdown never
    // carries over from the previous question.
    if (!m_queue.empty() && m_queue.front().question.countdown) {
        m_secondsLeft = m_queue.front().question.countdown->seconds;
        m_countdown.start();
    }
    Q_EMIT currentChanged();
}

void QmlPrompts::countDown()
{
    // The timer can still be running after its question has left, for example once the queue
    // empties; it then just stops.
    if (m_queue.empty() || !m_queue.front().question.countdown) {
        m_countdown.stop();
        return;
    }
    // With seconds 3, the first two ticks show 2 and 1, and the third tick answers with the preset
    // answer, three seconds in all.
    if (m_secondsLeft > 1) {
        --m_secondsLeft;
        Q_EMIT currentChanged();
        return;
    }
    finishCurrent(m_queue.front().question.countdown->answer, false);
}

QString QmlPrompts::title() const
{
    return m_queue.empty() ? QString() : m_queue.front().question.title;
}

QString QmlPrompts::text() const
{
    if (m_queue.empty())
        return {};
    const Question& question = m_queue.front().question;
    // A countdown text function replaces the static text, so the seconds shown follow each
    // currentChanged.
    if (question.countdown && question.countdown->text)
        return question.countdown->text(m_secondsLeft);
    return question.text;
}

QVariantList QmlPrompts::buttons() const
{
    QVariantList list;
    if (m_queue.empty())
        return list;
    for (const PromptButton& button : m_queue.front().question.buttons)
        list.append(QVariantMap{{QStringLiteral("key"), button.key},
                                {QStringLiteral("label"), button.label},
                                {QStringLiteral("style"), styleName(button.style)}});
    return list;
}

bool QmlPrompts::dismissible() const
{
    return !m_queue.empty() && m_queue.front().question.dismissible;
}

void QmlPrompts::answer(const QString& key)
{
    finishCurrent(key, false);
}

void QmlPrompts::dismiss()
{
    // A dismiss on a question that is not dismissible is ignored.
    if (dismissible())
        finishCurrent(QString(), true);
}

void QmlPrompts::finishCurrent(const QString& key, bool dismissed)
{
    if (m_queue.empty())
        return;
    const quint64 ticket = m_queue.front().ticket;
    m_queue.pop_front();
    // The next question is shown before the answer is emitted, so a waiter resumed by the signal
    // already sees the queue advanced.
    showCurrent();
    Q_EMIT answered(ticket, key, dismissed);
}

QString QmlPrompts::folderPickerTitle() const
{
    return m_pickers.empty() ? QString() : m_pickers.front().title;
}

QUrl QmlPrompts::folderPickerStart() const
{
    return m_pickers.empty() ? QUrl() : QUrl::fromLocalFile(m_pickers.front().startFolder);
}

void QmlPrompts::folderPicked(const QUrl& folder)
{
    finishPicker(folder.toLocalFile(), false);
}

void QmlPrompts::folderPickerCancelled()
{
    finishPicker(QString(), true);
}

void QmlPrompts::finishPicker(const QString& folder, bool cancelled)
{
    if (m_pickers.empty())
        return;
    const quint64 ticket = m_pickers.front().ticket;
    m_pickers.pop_front();
    // The next picker, if any, becomes visible before the finished one's waiter resumes.
    Q_EMIT folderPickerChanged();
    Q_EMIT folderChosen(ticket, folder, cancelled);
}

QCoro::Task<> QmlPrompts::showPairing(PairingCard card)
{
    // One pairing dialog at a time: a new one replaces an open one.
    closePairing();
    // The older card's waiter wakes on closePairing's signal, finds no card and returns; its stale
    // ticket would end it too.
    const quint64 ticket = m_nextTicket++;
    m_pairing = std::move(card);
    m_pairingTicket = ticket;
    Q_EMIT pairingChanged();
    // Returns once this card is closed, or replaced by a later call whose ticket differs.
    while (m_pairing && m_pairingTicket == ticket)
        co_await qCoro(this, &QmlPrompts::pairingChanged);
}

void QmlPrompts::closePairing()
{
    if (!m_pairing)
        return;
    m_pairing.reset();
    Q_EMIT pairingChanged();
}

void QmlPrompts::closeAll()
{
    m_countdown.stop();
    closePairing();
    // Each picker waiter resumes as cancelled.
    while (!m_pickers.empty())
        finishPicker(QString(), true);
    // Questions are popped without showCurrent, so none is shown in between; every waiter gets a
    // dismissal, even for questions that are not dismissible.
    while (!m_queue.empty()) {
        const quint64 ticket = m_queue.front().ticket;
        m_queue.pop_front();
        Q_EMIT answered(ticket, QString(), true);
    }
    // One final notification leaves the dialog closed.
    Q_EMIT currentChanged();
}

} // namespace gavrello
