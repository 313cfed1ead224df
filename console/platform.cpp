// The platform seam's calls for a console that no platform serves: a clock that stands still, no
// signals, no pacing.
#include "console/platform.h"

namespace console {
namespace {

ClockTime StillClock(void*) { return ClockTime{}; }
CalendarDate FirstDate(void*) { return CalendarDate{}; }
int NoStop(void*) { return 0; }
bool NoInterrupt(void*) { return false; }
bool NoFrameWanted(void*) { return false; }
long long NoTime(void*) { return 0; }
void NoSleep(void*, long long) {}

}  // namespace

PlatformCalls StillPlatform() {
  return PlatformCalls{StillClock, FirstDate, NoStop, NoInterrupt, NoFrameWanted, NoTime, NoSleep};
}

}  // namespace console
