// The machine's clocks, read so that a busy wait on them costs almost no CPU, and the platform
// seam filled in with them and the signals.
#include "posix/clock.h"

#include <errno.h>
#include <time.h>

#include "console/platform.h"
#include "posix/signals.h"

namespace console {
namespace {

long long LastHundredth = -1;  // the hundredth of a second (since the epoch) of the previous read

long long HundredthOf(const timespec& t) { return static_cast<long long>(t.tv_sec) * 100 + t.tv_nsec / 10000000; }

}  // namespace

// A read within the same hundredth as the one before sleeps to the next hundredth: a wait for the
// next second then wakes about a hundred times a second instead of spinning.
ClockTime RealClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (HundredthOf(now) == LastHundredth) {
    const long rest = 10000000 - now.tv_nsec % 10000000;
    timespec pause{0, rest};
    nanosleep(&pause, nullptr);
    clock_gettime(CLOCK_REALTIME, &now);
  }
  LastHundredth = HundredthOf(now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return ClockTime{static_cast<std::uint8_t>(local.tm_hour), static_cast<std::uint8_t>(local.tm_min),
                   static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
                   static_cast<std::uint8_t>(now.tv_nsec / 10000000)};
}

CalendarDate RealDate() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return CalendarDate{static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
                      static_cast<std::uint8_t>(local.tm_mday), static_cast<std::uint8_t>(local.tm_wday)};
}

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

void InstallPosixPlatform() {
  signals::Install();
  Platform = PlatformCalls{RealClock,
                           RealDate,
                           signals::PendingStop,
                           signals::TakeInterrupt,
                           signals::FrameWanted,
                           MonotonicNow,
                           MonotonicSleep};
}

}  // namespace console
