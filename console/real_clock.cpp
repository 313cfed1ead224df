// The machine's local clock, read so that a busy wait on it costs almost no CPU.
#include "console/real_clock.h"

#include <time.h>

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

}  // namespace console
