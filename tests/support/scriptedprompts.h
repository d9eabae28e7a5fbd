#pragma once

#include "app/prompts.h"

#include <QCoroTimer>

#include <deque>

namespace gavrello::test {

// Answers questions and folder pickers from scripts, in order, and remembers what was asked.
class ScriptedPrompts final : public Prompts {
public:
    // Scripted as the answer to a question with a countdown: nobody answers, the time runs out.
    static inline const QString kLetTimeRunOut = QStringLiteral("<time runs out>");

    std::deque<std::optional<QString>> answers;
    std::vector<Question> asked;
    // When set, a question that finds the script empty stays open until an answer is added.
    bool holdWhenEmpty = false;
    // The folders picked; none is a cancelled picker (also when the script has run out).
    std::deque<std::optional<QString>> folders;
    // The start folder of each picker shown.
    std::vector<QString> pickersFrom;

    QCoro::Task<std::optional<QString>> ask(Question question) override
    {
        asked.push_back(question);
        while (holdWhenEmpty && answers.empty())
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        std::optional<QString> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (answer == kLetTimeRunOut)
            answer = question.countdown ? std::optional(question.countdown->answer) : std::nullopt;
        co_return answer;
    }

    // The pairing dialogs shown, and whether one is open (a test closes it as its button does).
    std::vector<PairingCard> pairings;
    bool pairingOpen = false;

    QCoro::Task<> showPairing(PairingCard card) override
    {
        pairings.push_back(std::move(card));
        pairingOpen = true;
        while (pairingOpen)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }

    void closePairing() override { pairingOpen = false; }

    QCoro::Task<std::optional<QString>> pickFolder(QString, QString startFolder) override
    {
        pickersFrom.push_back(std::move(startFolder));
        std::optional<QString> folder;
        if (!folders.empty()) {
            folder = folders.front();
            folders.pop_front();
        }
        co_return folder;
    }
};

} // namespace gavrello::test
