// Second ticks, the alert tone and the three-tick pause, measured on the test device's virtual
// clock.
#include "screenkit/ticks.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/test_device.h"

namespace screenkit {
namespace {

// Hundredths of a second since midnight.
constexpr long At(int hour, int minute, int second, int hundredths = 0) {
  return ((hour * 60L + minute) * 60 + second) * 100 + hundredths;
}

class TicksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device.Now = At(12, 0, 0, 40);
    device.Step = 1;
    console::Start(device);
  }
  console::TestDevice device;
};

TEST_F(TicksTest, SecondChangedAnswersOnlyForANewSecondValue) {
  EXPECT_TRUE(SecondChanged()) << "no clock second equals the start value";
  EXPECT_FALSE(SecondChanged()) << "same second";
  device.Now = At(12, 0, 1, 0);
  EXPECT_TRUE(SecondChanged());
  EXPECT_FALSE(SecondChanged());
  EXPECT_EQ(LastSecond(), 1);
  device.Now = At(12, 2, 1, 50);  // a whole number of minutes later: the same seconds value
  EXPECT_FALSE(SecondChanged());
}

TEST_F(TicksTest, FirstWaitOfARunEndsAtOnce) {
  WaitForTick();
  EXPECT_EQ(device.ClockReads, 1);
}

// Start begins the tick state afresh: a run that starts in the second the last one saw still has
// its first wait end at once.
TEST_F(TicksTest, EveryStartBeginsTheTicksAfresh) {
  device.Step = 0;  // the same second throughout
  EXPECT_TRUE(SecondChanged());
  EXPECT_FALSE(SecondChanged());
  EXPECT_EQ(LastSecond(), 0);
  console::Start(device);
  EXPECT_EQ(LastSecond(), 255);
  const long reads = device.ClockReads;
  WaitForTick();
  EXPECT_EQ(device.ClockReads, reads + 1);
}

TEST_F(TicksTest, BeepInTheSameSecondAsTheLastCheckStartsAtTheNextChange) {
  SecondChanged();  // 12:00:00.40
  Beep();
  ASSERT_EQ(device.Tones.size(), 1u);
  const console::ToneRecord& tone = device.Tones[0];
  EXPECT_EQ(tone.Hz, 1000u);
  EXPECT_EQ(tone.Start, At(12, 0, 1, 1)) << "the read that saw 12:00:01.00 is followed by the tone";
  EXPECT_EQ(tone.Stop, At(12, 0, 2, 1)) << "one full second";
  EXPECT_EQ(device.Now, At(12, 0, 3, 1)) << "Beep returns two seconds after the tone began";
}

TEST_F(TicksTest, BeepAfterAnEarlierSecondStartsAtOnceAndStopsAtTheNextChange) {
  SecondChanged();  // 12:00:00.40
  device.Now = At(12, 0, 4, 70);
  Beep();
  ASSERT_EQ(device.Tones.size(), 1u);
  EXPECT_EQ(device.Tones[0].Start, At(12, 0, 4, 71));
  EXPECT_EQ(device.Tones[0].Stop, At(12, 0, 5, 1));
}

TEST_F(TicksTest, BeepThenThePauseGoesOnFourSecondsAfterTheToneStops) {
  Beep();
  ThreeTickPause();
  ASSERT_EQ(device.Tones.size(), 1u);
  EXPECT_EQ(device.Now - device.Tones[0].Stop, 400);
}

TEST_F(TicksTest, ThreeTickPauseLastsByWhereItStartsInTheSecond) {
  struct Case {
    const char* Name;
    long Start;  // when the pause begins; the last SecondChanged saw 12:00:05.00
    long Minimum, Maximum;
  };
  const Case cases[] = {
      {"just after a wait has ended", At(12, 0, 5, 1), 299, 300},
      {"later within the same second", At(12, 0, 5, 60), 200, 300},
      {"after an earlier second", At(12, 0, 9, 30), 100, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    device.Now = At(12, 0, 5, 0);
    SecondChanged();
    device.Now = c.Start;
    ThreeTickPause();
    const long took = device.Now - c.Start;
    EXPECT_GE(took, c.Minimum);
    EXPECT_LE(took, c.Maximum);
  }
}

// Ctrl-Break during the tone or the pause ends the run at the next poll of the clock: "^C" is
// written, the speaker is silent, and no further wait runs.
TEST_F(TicksTest, CtrlBreakDuringTheToneOrThePauseEndsTheRunAtOnce) {
  struct Case {
    const char* Name;
    long After;  // hundredths after the alert begins; it sounds from 0.01 to 0.61, the pause ends
                 // at 4.61
  };
  const Case cases[] = {
      {"before the tone", 0},
      {"while the tone sounds", 30},
      {"as the tone would stop", 60},
      {"in the pause", 250},
      {"in the last second of the pause", 420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    console::TestDevice fresh;
    fresh.Now = At(12, 0, 0, 40);
    const long breakAt = fresh.Now + c.After;
    fresh.BreakAtTime = breakAt;
    console::Start(fresh);  // a new run: the alert starts at once
    Beep();
    ThreeTickPause();
    ASSERT_TRUE(fresh.Finished);
    EXPECT_EQ(fresh.FinishCode, console::BreakExitCode);
    EXPECT_EQ(fresh.BreakAtTime, -1) << "the key was taken";
    EXPECT_GE(fresh.FinishedAt, breakAt);
    EXPECT_LE(fresh.FinishedAt, breakAt + 1) << "at most one clock read after the key";
    EXPECT_EQ(fresh.TextLog, "^C\r\n");
    EXPECT_EQ(fresh.Tones.size(), c.After == 0 ? 0u : 1u);
    for (const console::ToneRecord& tone : fresh.Tones) {
      EXPECT_GE(tone.Stop, 0) << "the speaker is silent at the end";
      EXPECT_LE(tone.Stop, fresh.FinishedAt);
    }
  }
}

TEST_F(TicksTest, WaitsEndWhenTheRunHasEnded) {
  device.Step = 0;  // a clock that never moves
  SecondChanged();
  console::End(console::RunEnd{console::EndKind::Break, 255, 0});
  WaitForTick();
  Beep();
  EXPECT_TRUE(device.Tones.empty());
}

}  // namespace
}  // namespace screenkit
