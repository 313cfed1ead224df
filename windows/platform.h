// The Windows platform: the console's control events (Ctrl-C, Ctrl-Break, a closing window,
// logoff, shutdown), the clocks, and the event that wakes a blocked wait when one of them comes.
#pragma once

#include <windows.h>

#include <string_view>

#include "console/console.h"
#include "console/platform.h"

namespace windows {

// The stop numbers that the control events stand for, as the same ends have on POSIX: a closed
// console window hangs the run up (1, exit code 129), logoff and shutdown terminate it (15, 143).
inline constexpr int StopOnClose = 1;
inline constexpr int StopOnLogoff = 15;

// Installs the control handler once; later calls do nothing.
void InstallControlHandler();
// What the control handler does with `event` before anything else: a Ctrl-C or Ctrl-Break is
// counted, a closing window, logoff or shutdown makes its stop pending; either sets WakeEvent.
// True for the events after which the system ends the process, which the handler then holds
// until the run has ended.
bool NoteControlEvent(DWORD event);
// True once for each Ctrl-C or Ctrl-Break event since the last call.
bool TakeInterrupt();
// The stop number of the first closing, logoff or shutdown event, or 0. Not consumed.
int PendingStop();
// An auto-reset event that is set whenever a control event arrives: a blocked wait on keys or on
// a pipe waits on it too, so that the console acts on the event at once.
HANDLE WakeEvent();

// The console screen buffer that frames go to; FrameWanted tells when its size changed since the
// last call (the console moved its cells). INVALID_HANDLE_VALUE (the start) stops watching.
void WatchBuffer(HANDLE output);
bool BufferResized();

// Local time of day. A read within the same hundredth of a second as the previous one first
// sleeps to the next hundredth, so a wait that polls the clock sleeps instead of spinning.
console::ClockTime RealClock();
console::CalendarDate RealDate();
long long MonotonicNow();
void MonotonicSleep(long long nanoseconds);

// Writes all of `bytes` to `handle` in pieces of at most 1 MiB, going on after short writes; false
// when a write fails or writes nothing (a reader that went away). `write` is WriteFile, or a
// stand-in for it that a test puts in.
bool WriteAllTo(HANDLE handle, std::string_view bytes,
                BOOL(WINAPI* write)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = ::WriteFile);

// Installs the control handler and gives the Windows clocks and control events as the platform
// calls for console::Start (their state is this file's; the context is not used).
console::PlatformCalls WindowsPlatform();

// For tests: forget every control event received so far.
void ResetForTest();

}  // namespace windows
