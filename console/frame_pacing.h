// Scroll frames paced at the PC display's refresh: the one rule that every screen device follows,
// so that the banner sweep is seen row by row.
#pragma once

namespace console {

// How long a scroll frame waits after the previous one: the PC display's refresh, 1/70 s.
inline constexpr long long ScrollFrameGapNs = 1000000000LL / 70;

// The clock that paces scroll frames, in nanoseconds of a monotonic time. Tests give a virtual
// one; nullptr members mean the machine's monotonic clock and a real sleep.
struct FramePacing {
  long long (*Now)() = nullptr;
  void (*Sleep)(long long nanoseconds) = nullptr;
};

// When the last scroll frame went out, on the pacing clock.
struct ScrollPacer {
  FramePacing Clock{};
  bool HadFrame = false;
  long long LastFrame = 0;
};

// Waits until ScrollFrameGapNs has passed since the previous scroll frame, then notes this one.
void PaceScrollFrame(ScrollPacer& pacer);

}  // namespace console
