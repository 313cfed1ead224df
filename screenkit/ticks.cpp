// LastSecond and the waits built on it: ticks are changes of the clock's seconds value.
#include "screenkit/ticks.h"

#include "console/console.h"

namespace screenkit {

namespace {

// No clock second is 255, so the first wait of a run always ends at once.
constexpr std::uint8_t NoSecond = 255;

// The last second seen, and the console run it was seen in: a new run starts from NoSecond.
struct TickState {
  long Run = 0;
  std::uint8_t Second = NoSecond;
};
TickState Ticks;

// The state of the console's current run, begun afresh when console::Start began a new one.
TickState& ThisRun() {
  if (Ticks.Run != console::RunNumber()) Ticks = TickState{console::RunNumber(), NoSecond};
  return Ticks;
}

}  // namespace

std::uint8_t LastSecond() { return ThisRun().Second; }

// Compares the clock's second with the one seen last time, and remembers it.
bool SecondChanged() {
  TickState& ticks = ThisRun();
  const std::uint8_t second = console::ReadClock().Second;
  const bool changed = second != ticks.Second;
  ticks.Second = second;
  return changed;
}

// Polls with no pause between reads; the real clock itself keeps this from burning a core.
// Each poll is a break point, as a key read or a text write is: Ctrl-Break or a stop signal during
// the tone or the pause ends the run at once, and a run that has ended has nothing left to wait
// for.
void WaitForTick() {
  while (console::BreakPoint()) {
    if (SecondChanged()) return;
  }
}

void ThreeTickPause() {
  WaitForTick();
  WaitForTick();
  WaitForTick();
}

void Beep() {
  WaitForTick();
  console::ToneOn(1000);
  WaitForTick();
  console::ToneOff();
  WaitForTick();
}

}  // namespace screenkit
