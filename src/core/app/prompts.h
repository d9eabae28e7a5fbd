#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace gavrello {

enum class ButtonStyle { Plain, Raised, Destructive };

struct PromptButton {
    QString key;
    QString label;
    ButtonStyle style = ButtonStyle::Plain;
};

// A modal question with a row of buttons.
struct Question {
    QString title;
    QString text;
    std::vector<PromptButton> buttons;
    // Whether a click outside or Escape may close it without an answer.
    bool dismissible = true;
};

// Every decision an engine flow needs from the user goes through here: the window answers
// with dialogs, tests with scripted answers.
class Prompts {
public:
    virtual ~Prompts() = default;

    // The key of the chosen button, or none when the question was dismissed.
    virtual QCoro::Task<std::optional<QString>> ask(Question question) = 0;
};

} // namespace gavrello
