// The pacing of scroll frames on the machine's monotonic clock, or on a test's virtual one.
#include "console/frame_pacing.h"

#include <errno.h>
#include <time.h>

namespace console {
namespace {

long long MonotonicNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Sleeps the whole span, through signals that interrupt it.
void MonotonicSleep(long long nanoseconds) {
  timespec rest{static_cast<time_t>(nanoseconds / 1000000000LL), static_cast<long>(nanoseconds % 1000000000LL)};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

long long Now(const FramePacing& clock) { return clock.Now != nullptr ? clock.Now() : MonotonicNow(); }

}  // namespace

void PaceScrollFrame(ScrollPacer& pacer) {
  if (pacer.HadFrame) {
    const long long due = pacer.LastFrame + ScrollFrameGapNs;
    const long long now = Now(pacer.Clock);
    if (now < due) {
      if (pacer.Clock.Sleep != nullptr) {
        pacer.Clock.Sleep(due - now);
      } else {
        MonotonicSleep(due - now);
      }
    }
  }
  pacer.LastFrame = Now(pacer.Clock);
  pacer.HadFrame = true;
}

}  // namespace console
