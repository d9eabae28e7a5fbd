/*
 * Checks PairingCode against a clock the fixture controls. Codes are six digits. One pending code
 * lives sixty seconds and is accepted once. Each generate replaces the pending code, and
 * kMaxWrongAttempts wrong guesses withdraw it. An expired code is refused but stays pending.
 */
#include "phonelink/pairingcode.h"

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

class PairingCodeTest : public testing::Test {
protected:
    qint64 now = 1'700'000'000'000;
    // The code reads its time from the field above, so a test ages a code by adding to now.
    PairingCode code{[this] { return now; }};
};

TEST_F(PairingCodeTest, CodesAreSixDigits)
{
    for (int i = 0; i < 200; ++i) {
        const QString value = code.generate();
        EXPECT_EQ(value.size(), 6);
        // At least 100000 rules out a leading zero, which the size check alone would let through.
        EXPECT_GE(value.toInt(), 100000);
    }
}

TEST_F(PairingCodeTest, ACodeLivesSixtySecondsAndIsConsumedOnce)
{
    const QString value = code.generate();
    // 59.9 seconds after generation, just inside the lifetime.
    now += 59'900;
    EXPECT_TRUE(code.consume(value));
    EXPECT_FALSE(code.consume(value)); // consumed

    const QString late = code.generate();
    now += 60'000;
    EXPECT_FALSE(code.consume(late));
    EXPECT_TRUE(code.isPending()); // an expired code is refused, not withdrawn
    EXPECT_FALSE(code.consume(std::nullopt));
}

TEST_F(PairingCodeTest, ANewCodeReplacesThePendingOne)
{
    const QString first = code.generate();
    QString second = code.generate();
    // generate may repeat a value. Looping until the two differ means the refusal of first proves
    // replacement rather than a coincidence.
    while (second == first)
        second = code.generate();
    EXPECT_FALSE(code.consume(first));
    EXPECT_TRUE(code.consume(second));
}

TEST_F(PairingCodeTest, WrongGuessesWithdrawTheCode)
{
    const QString value = code.generate();
    // Choosing between two fixed strings gives a wrong guess whatever code was drawn.
    const QString wrong = value == "123456" ? "654321" : "123456";
    for (int i = 1; i < PairingCode::kMaxWrongAttempts; ++i)
        EXPECT_FALSE(code.consume(wrong));
    EXPECT_TRUE(code.isPending());
    EXPECT_FALSE(code.consume(wrong));
    EXPECT_FALSE(code.isPending());
    EXPECT_FALSE(code.consume(value));

    // A fresh code starts with a clean count.
    const QString next = code.generate();
    EXPECT_FALSE(code.consume(next == "123456" ? "654321" : "123456"));
    EXPECT_TRUE(code.consume(next));
}

} // namespace
