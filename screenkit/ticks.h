// Second ticks, the alert tone and the three-tick pause: the program's only measure of time.
#pragma once

#include <cstdint>

namespace screenkit {

// The seconds value that SecondChanged read at its last call in this run: 255 (no second) until
// the first, so that the first wait of every run ends at once. console::Start begins it afresh.
std::uint8_t LastSecond();

// True when the clock's seconds value differs from LastSecond; always stores the value read.
bool SecondChanged();
// Asks SecondChanged again and again until it answers true, or Ctrl-Break or a stop signal has
// ended the run (each ask is a break point).
void WaitForTick();
// Three waits for a tick in a row.
void ThreeTickPause();
// 1000 Hz on the speaker from one tick to the next, then silence until one more tick.
void Beep();

}  // namespace screenkit
