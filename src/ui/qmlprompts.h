#pragma once

#include "app/prompts.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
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
    // The folder picker: shown while a flow waits for a folder.
    Q_PROPERTY(bool pickingFolder READ pickingFolder NOTIFY folderPickerChanged)
    Q_PROPERTY(QString folderPickerTitle READ folderPickerTitle NOTIFY folderPickerChanged)
    Q_PROPERTY(QUrl folderPickerStart READ folderPickerStart NOTIFY folderPickerChanged)
    // The pairing dialog: its QR code's text and the code in large type.
    Q_PROPERTY(bool pairingOpen READ pairingOpen NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingPayload READ pairingPayload NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY pairingChanged)

public:
    explicit QmlPrompts(QObject* parent = nullptr);

    QCoro::Task<std::optional<QString>> ask(Question question) override;
    QCoro::Task<std::optional<QString>> pickFolder(QString title, QString startFolder) override;

    bool isOpen() const { return !m_queue.empty(); }
    QString title() const;
    QString text() const;
    QVariantList buttons() const;
    bool dismissible() const;

    Q_INVOKABLE void answer(const QString& key);
    Q_INVOKABLE void dismiss();

    bool pickingFolder() const { return !m_pickers.empty(); }
    QString folderPickerTitle() const;
    QUrl folderPickerStart() const;
    Q_INVOKABLE void folderPicked(const QUrl& folder);
    Q_INVOKABLE void folderPickerCancelled();

    QCoro::Task<> showPairing(PairingCard card) override;
    Q_INVOKABLE void closePairing() override;
    bool pairingOpen() const { return m_pairing.has_value(); }
    QString pairingPayload() const { return m_pairing ? m_pairing->payload : QString(); }
    QString pairingCode() const { return m_pairing ? m_pairing->code : QString(); }

    // The program is ending: every open question and picker goes away unanswered.
    void closeAll();

Q_SIGNALS:
    void currentChanged();
    void answered(quint64 ticket, const QString& key, bool dismissed);
    void folderPickerChanged();
    void folderChosen(quint64 ticket, const QString& folder, bool cancelled);
    void pairingChanged();

private:
    struct Pending {
        quint64 ticket;
        Question question;
    };
    struct Picker {
        quint64 ticket;
        QString title;
        QString startFolder;
    };
    void finishCurrent(const QString& key, bool dismissed);
    void finishPicker(const QString& folder, bool cancelled);
    // The question now in front starts its countdown, if it has one.
    void showCurrent();
    void countDown();

    std::deque<Pending> m_queue;
    std::deque<Picker> m_pickers;
    quint64 m_nextTicket = 1;
    QTimer m_countdown;
    int m_secondsLeft = 0;
    std::optional<PairingCard> m_pairing;
    quint64 m_pairingTicket = 0;
};

} // namespace gavrello
