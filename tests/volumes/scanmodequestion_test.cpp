/*
 * Drives askScanMode through ScriptedPrompts. It checks how each scripted answer maps to a
 * ScanMode, and the Question that is asked: its title, two buttons, that it can be dismissed, and
 * a three-second countdown whose text follows the seconds left.
 */
#include "support/awaittask.h"
#include "support/scriptedprompts.h"
#include "volumes/scanmodequestion.h"

#include <gtest/gtest.h>

using namespace gavrello;
using test::await;

namespace {

TEST(ScanModeQuestion, AsksForAllOrNewFilesAndStartsTheNewOnesByItself)
{
    struct Case {
        std::optional<QString> answer;
        std::optional<ScanMode> mode;
        const char* why;
    };
    // kLetTimeRunOut makes the prompts return the countdown's own answer, which must give
    // NewFilesOnly. An absent answer, meaning the dialog was dismissed, gives no mode at all.
    const Case cases[] = {
        {QStringLiteral("all"), ScanMode::Full, "\"Tutti i file\""},
        {QStringLiteral("new"), ScanMode::NewFilesOnly, "\"Trova nuovi file\""},
        {test::ScriptedPrompts::kLetTimeRunOut, ScanMode::NewFilesOnly, "left alone for three seconds"},
        {std::nullopt, std::nullopt, "closed by a click outside it: no scan"},
    };
    for (const Case& c : cases) {
        // Fresh prompts for each case, so each script holds exactly the one answer under test.
        test::ScriptedPrompts prompts;
        prompts.answers = {c.answer};
        EXPECT_EQ(await(askScanMode(prompts)), c.mode) << c.why;
    }
}

TEST(ScanModeQuestion, CountsDownFromThree)
{
    test::ScriptedPrompts prompts;
    prompts.answers = {test::ScriptedPrompts::kLetTimeRunOut};
    await(askScanMode(prompts));
    ASSERT_EQ(prompts.asked.size(), 1u);
    const Question& question = prompts.asked.front();
    EXPECT_EQ(question.title, "Scansiona volumi");
    EXPECT_TRUE(question.dismissible);
    ASSERT_EQ(question.buttons.size(), 2u);
    EXPECT_EQ(question.buttons[0].label, "Tutti i file");
    EXPECT_EQ(question.buttons[1].label, "Trova nuovi file");
    EXPECT_EQ(question.text, "Avvio automatico tra 3 secondi...");
    ASSERT_TRUE(question.countdown);
    EXPECT_EQ(question.countdown->seconds, 3);
    // The countdown text is rebuilt for each second, and 1 takes the singular "secondo".
    EXPECT_EQ(question.countdown->text(2), "Avvio automatico tra 2 secondi...");
    EXPECT_EQ(question.countdown->text(1), "Avvio automatico tra 1 secondo...");
}

} // namespace
