// The pacing of scroll frames on the platform's monotonic clock (a test's virtual one in tests).
#include "console/frame_pacing.h"

#include "console/platform.h"

namespace console {

// Sleeps what is left of the gap since the previous scroll frame; the first frame goes at once.
void PaceScrollFrame(ScrollPacer& pacer) {
  if (pacer.HadFrame) {
    const long long due = pacer.LastFrame + ScrollFrameGapNs;
    const long long now = Platform.MonotonicNs();
    if (now < due) Platform.SleepNs(due - now);
  }
  pacer.LastFrame = Platform.MonotonicNs();
  pacer.HadFrame = true;
}

}  // namespace console
