#pragma once

#include "app/prompts.h"

#include <QObject>
#include <QVariantList>

#include <deque>

namespace gavrello {

// The window's side of Prompts: questions wait in a queue and the dialog shows the first.
class QmlPrompts : public QObject, public Prompts {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY currentChanged)
    Q_PROPERTY(QString title READ title NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    // Each entry: { key, label, style } with style "plain", "raised" or "destructive".
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY currentChanged)
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY currentChanged)

public:
    using QObject::QObject;

    QCoro::Task<std::optional<QString>> ask(Question question) override;

    bool isOpen() const { return !m_queue.empty(); }
    QString title() const;
    QString text() const;
    QVariantList buttons() const;
    bool dismissible() const;

    Q_INVOKABLE void answer(const QString& key);
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void currentChanged();
    void answered(quint64 ticket, const QString& key, bool dismissed);

private:
    struct Pending {
        quint64 ticket;
        Question question;
    };
    void finishCurrent(const QString& key, bool dismissed);

    std::deque<Pending> m_queue;
    quint64 m_nextTicket = 1;
};

} // namespace gavrello
