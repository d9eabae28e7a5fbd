#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace gavrello {

enum class ButtonStyle { Plain, Raised, Destructive };

struct PromptButton {
    QString key;
    QString label;
    ButtonStyle style = ButtonStyle::Plain;
};

// A question that answers itself when nobody does.
struct Countdown {
    // Seconds from the moment the question shows; the answer comes when the last one ends.
    int seconds = 0;
    // The key given then (it need not be one of the buttons).
    QString answer;
    // The question's text while `secondsLeft` remain (from `seconds` down to 1); when unset
    // the text stays as it is.
    std::function<QString(int secondsLeft)> text;
};

// A modal question with a row of buttons.
struct Question {
    QString title;
    QString text;
    std::vector<PromptButton> buttons;
    // Whether a click outside or Escape may close it without an answer.
    bool dismissible = true;
    std::optional<Countdown> countdown;
};

// What the pairing dialog shows: the text its QR code carries and the code in large type.
struct PairingCard {
    QString payload;
    QString code;
};

// Every decision an engine flow needs from the user goes through here: the window answers
// with dialogs, tests with scripted answers.
class Prompts {
public:
    virtual ~Prompts() = default;

    // The key of the chosen button, or none when the question was dismissed.
    virtual QCoro::Task<std::optional<QString>> ask(Question question) = 0;

    // A folder the user picks, starting from `startFolder`; none when the picker was cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFolder(QString title, QString startFolder) = 0;

    // Shows the pairing dialog; returns when it closes, by its button or by closePairing().
    virtual QCoro::Task<> showPairing(PairingCard card) = 0;
    virtual void closePairing() = 0;
};

} // namespace gavrello
