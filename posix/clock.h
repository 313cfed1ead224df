// The machine's clocks on POSIX: local time of day and date for the console, and the monotonic
// clock that paces frames; together with the signals they fill the platform seam.
#pragma once

#include "console/console.h"

namespace console {

// Local time of day. A read that comes within the same hundredth of a second as the previous one
// first sleeps to the next hundredth, so a busy wait for the next second costs almost no CPU.
ClockTime RealClock();
CalendarDate RealDate();
long long MonotonicNow();
void MonotonicSleep(long long nanoseconds);

// Puts the POSIX clocks and signals into console::Platform (and installs the signal handlers).
void InstallPosixPlatform();

}  // namespace console
