// The pacing of scroll frames on the platform's monotonic clock (a test's virtual one in tests).
#include "console/frame_pacing.h"

namespace console {

// Sleeps what is left of the gap since the previous scroll frame; the first frame goes at once.
void PaceScrollFrame(ScrollPacer& pacer, const PlatformCalls& platform) {
  if (pacer.HadFrame) {
    const long long due = pacer.LastFrame + ScrollFrameGapNs;
    const long long now = platform.MonotonicNs(platform.Context);
    if (now < due) platform.SleepNs(platform.Context, due - now);
  }
  pacer.LastFrame = platform.MonotonicNs(platform.Context);
  pacer.HadFrame = true;
}

}  // namespace console
