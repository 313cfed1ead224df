// The platform seam: time, date and the signals from outside the keys, as a table of plain
// functions and the state they share, that a platform fills in and hands to console::Start.
#pragma once

#include <string_view>

#include "console/console.h"

namespace console {

// Each call is handed Context, the platform's own state for them (the test device, for one);
// the real platforms keep theirs in their own files and ignore it.
struct PlatformCalls {
  ClockTime (*ReadClock)(void* context);         // local time of day, with hundredths
  CalendarDate (*ReadDate)(void* context);       // today, in local time
  int (*PendingStop)(void* context);             // a stop signal received and not acted on, or 0
  bool (*TakeInterrupt)(void* context);          // Ctrl-Break from outside the keys (SIGINT): true
                                                 // once for each
  bool (*FrameWanted)(void* context);            // the display asks to be drawn again (its size
                                                 // changed, or it was given back during a stop)
  long long (*MonotonicNs)(void* context);       // a monotonic clock in nanoseconds, for pacing
  void (*SleepNs)(void* context, long long ns);  // sleeps that long, through signals
  // `line` and the system's line end, whole, where the operator reads what a program tells once
  // its display is given back: standard error (on DOS the screen). Left out (nullptr): nowhere.
  void (*WriteErrorLine)(void* context, std::string_view line) = nullptr;
  void* Context = nullptr;
};

// Calls for a console that no platform serves: the clock stands at midnight of 1 January 1980,
// no signal ever comes, frames are not paced and error lines go nowhere. The console uses them until Start and between
// runs.
PlatformCalls StillPlatform();

}  // namespace console
