// Scroll frames paced at the PC display's refresh, so that the banner sweep is seen row by row.
#pragma once

#include "console/platform.h"

namespace console {

// How long a scroll frame waits after the previous one: the PC display's refresh, 1/70 s.
inline constexpr long long ScrollFrameGapNs = 1000000000LL / 70;

// When the last scroll frame went out, on the platform's monotonic clock.
struct ScrollPacer {
  bool HadFrame = false;
  long long LastFrame = 0;
};

// Waits until ScrollFrameGapNs has passed since the previous scroll frame, then notes this one.
// The clock and the sleep are `platform`'s.
void PaceScrollFrame(ScrollPacer& pacer, const PlatformCalls& platform);

}  // namespace console
