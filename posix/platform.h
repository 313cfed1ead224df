// The POSIX platform: the machine's clocks (local time of day and date for the console, and the
// monotonic clock that paces frames), given as the platform calls together with the signals.
#pragma once

#include "console/console.h"
#include "console/platform.h"

namespace posix {

// Local time of day. A read that comes within the same second as the previous one first blocks
// until the next second begins, or a signal or a key comes (see WatchKeysInClockWaits), so a busy
// wait for the next second wakes about once a second and still sees Ctrl-C at once.
console::ClockTime RealClock();
// The descriptor the keys come from (-1: none), watched while a clock read waits.
void WatchKeysInClockWaits(int fd);
console::CalendarDate RealDate();
long long MonotonicNow();
void MonotonicSleep(long long nanoseconds);

// Installs the signal handlers and gives the POSIX clocks and signals as the platform calls for
// console::Start (their state is this file's and signals.cpp's; the context is not used).
console::PlatformCalls PosixPlatform();

}  // namespace posix
