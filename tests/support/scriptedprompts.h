#pragma once

#include "app/prompts.h"

#include <deque>

namespace gavrello::test {

// Answers questions from a script, in order, and remembers what was asked.
class ScriptedPrompts final : public Prompts {
public:
    std::deque<std::optional<QString>> answers;
    std::vector<Question> asked;

    QCoro::Task<std::optional<QString>> ask(Question question) override
    {
        asked.push_back(std::move(question));
        if (answers.empty())
            co_return std::nullopt;
        std::optional<QString> answer = answers.front();
        answers.pop_front();
        co_return answer;
    }
};

} // namespace gavrello::test
