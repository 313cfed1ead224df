// The POSIX platform seam: the machine's clocks, read so that a busy wait on them costs almost no
// CPU, filled in with the signals and standard error's lines.
#include "posix/platform.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "console/platform.h"
#include "posix/fd_io.h"
#include "posix/signals.h"

namespace posix {
namespace {

long long LastHundredth = -1;  // the hundredth of a second (since the epoch) of the previous read
time_t LastSecondRead = -1;    // the second (since the epoch) of the previous read
int KeysFd = -1;               // where the keys come from, watched while a read waits; -1: none

long long HundredthOf(const timespec& t) {
  return static_cast<long long>(t.tv_sec) * 100 + t.tv_nsec / 10000000;
}

// Blocks until the second after `now` begins (timed on the monotonic clock, as poll times), or
// until a signal or a key comes: a key or Ctrl-C typed during the wait is seen at once.
void AwaitNextSecond(const timespec& now) {
  const long rest = 1000000000L - now.tv_nsec;
  const int timeoutMs = static_cast<int>((rest + 999999) / 1000000);  // never before the boundary
  pollfd fds[2]{};
  nfds_t count = 0;
  if (signals::WakeFd() >= 0) fds[count++] = pollfd{signals::WakeFd(), POLLIN, 0};
  if (KeysFd >= 0) fds[count++] = pollfd{KeysFd, POLLIN, 0};
  const bool woken = poll(fds, count, timeoutMs) > 0;
  if (woken && fds[0].fd == signals::WakeFd() && (fds[0].revents & POLLIN) != 0) {
    signals::DrainWake();  // the signal's flag stays for the caller to look at
  }
}

}  // namespace

void WatchKeysInClockWaits(int fd) { KeysFd = fd; }

// A read within the same second as the one before blocks until the next second, a signal or a
// key: a wait for the next second costs one wake-up. Should the wait end early and the read fall
// in the same hundredth as the one before (a key, or an input that is always readable), it sleeps
// to the next hundredth, so that a wait never spins.
console::ClockTime RealClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec == LastSecondRead) {
    AwaitNextSecond(now);
    clock_gettime(CLOCK_REALTIME, &now);
  }
  if (HundredthOf(now) == LastHundredth) {
    const long rest = 10000000 - now.tv_nsec % 10000000;
    timespec pause{0, rest};
    nanosleep(&pause, nullptr);
    clock_gettime(CLOCK_REALTIME, &now);
  }
  LastHundredth = HundredthOf(now);
  LastSecondRead = now.tv_sec;
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return console::ClockTime{static_cast<std::uint8_t>(local.tm_hour),
                            static_cast<std::uint8_t>(local.tm_min),
                            static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
                            static_cast<std::uint8_t>(now.tv_nsec / 10000000)};
}

console::CalendarDate RealDate() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return console::CalendarDate{
      static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
      static_cast<std::uint8_t>(local.tm_mday), static_cast<std::uint8_t>(local.tm_wday)};
}

long long MonotonicNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Sleeps the whole span, through signals that interrupt it.
void MonotonicSleep(long long nanoseconds) {
  timespec rest{static_cast<time_t>(nanoseconds / 1000000000LL),
                static_cast<long>(nanoseconds % 1000000000LL)};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

console::PlatformCalls PosixPlatform() {
  signals::Install();
  return console::PlatformCalls{
      [](void*) { return RealClock(); },
      [](void*) { return RealDate(); },
      [](void*) { return signals::PendingStop(); },
      [](void*) { return signals::TakeInterrupt(); },
      [](void*) { return signals::FrameWanted(); },
      [](void*) { return MonotonicNow(); },
      [](void*, long long ns) { MonotonicSleep(ns); },
      [](void*, std::string_view line) { WriteAll(STDERR_FILENO, std::string(line) + "\n"); }};
}

}  // namespace posix
