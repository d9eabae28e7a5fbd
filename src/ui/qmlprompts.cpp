#include "qmlprompts.h"

#include <QCoroSignal>
#include <QVariantMap>

namespace gavrello {

namespace {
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

QCoro::Task<std::optional<QString>> QmlPrompts::ask(Question question)
{
    const quint64 ticket = m_nextTicket++;
    m_queue.push_back({ticket, std::move(question)});
    if (m_queue.size() == 1)
        Q_EMIT currentChanged();
    for (;;) {
        const auto [answeredTicket, key, dismissed] = co_await qCoro(this, &QmlPrompts::answered);
        if (answeredTicket != ticket)
            continue;
        if (dismissed)
            co_return std::nullopt;
        co_return key;
    }
}

QString QmlPrompts::title() const
{
    return m_queue.empty() ? QString() : m_queue.front().question.title;
}

QString QmlPrompts::text() const
{
    return m_queue.empty() ? QString() : m_queue.front().question.text;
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
    if (dismissible())
        finishCurrent(QString(), true);
}

void QmlPrompts::finishCurrent(const QString& key, bool dismissed)
{
    if (m_queue.empty())
        return;
    const quint64 ticket = m_queue.front().ticket;
    m_queue.pop_front();
    Q_EMIT currentChanged();
    Q_EMIT answered(ticket, key, dismissed);
}

} // namespace gavrello
