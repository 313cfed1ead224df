// The Windows platform seam: the control handler and what it records, the watch on the console
// window, the clocks, read so that a wait on them sleeps, and the one loop that writes a handle
// whole.
#include "windows/platform.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "console/platform.h"
#include "windows/command_line.h"

namespace windows {

using console::CalendarDate;
using console::ClockTime;
using console::PlatformCalls;

namespace {

// Windows 10 (1803 and later) keeps timers of this kind to the requested time; older systems
// refuse the flag and get an ordinary timer, good to the system's tick.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

std::atomic<int> Interrupts{0};  // Ctrl-C and Ctrl-Break events not yet taken
std::atomic<int> Stop{0};        // the stop number of the first closing event, or 0
HANDLE Wake = nullptr;           // set at every control event
bool Installed = false;

HANDLE Watched = INVALID_HANDLE_VALUE;  // the console screen buffer a frame goes to
COORD LastSize{};                       // its size at the last look

long long LastHundredth = -1;  // the hundredth of a second (since 1601, UTC) of the previous read
HANDLE Timer = nullptr;        // the timer that MonotonicSleep waits on

// Runs on a thread of its own that the system starts for each event. The process ends as soon as
// this returns from a closing, logoff or shutdown event, so it holds on: the main thread finishes
// the run (console given back, score file old or new) and exits, which ends this thread too; the
// system's own time-out ends it otherwise.
BOOL WINAPI OnControlEvent(DWORD event) {
  if (!NoteControlEvent(event)) return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  Sleep(INFINITE);
  return TRUE;
}

// The hundredth of a second that a UTC file time falls in.
long long HundredthOf(const FILETIME& t) {
  const unsigned long long ticks =
      (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<long long>(ticks / 100000);  // file time counts 100 ns
}

// The precise system time, and the same instant in local time.
void ReadNow(FILETIME& utc, SYSTEMTIME& local) {
  GetSystemTimePreciseAsFileTime(&utc);
  SYSTEMTIME system;
  FileTimeToSystemTime(&utc, &system);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &system, &local)) local = system;
}

}  // namespace

// One handler for the whole process, and the event it sets.
void InstallControlHandler() {
  if (Installed) return;
  Installed = true;
  Wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

// Ctrl-C and Ctrl-Break are the PC's Ctrl-Break; the others end the run, the first one counting.
bool NoteControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      Interrupts.fetch_add(1);
      SetEvent(Wake);
      return false;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      int none = 0;
      Stop.compare_exchange_strong(none, event == CTRL_CLOSE_EVENT ? StopOnClose : StopOnLogoff);
      SetEvent(Wake);
      return true;
    }
    default:
      return false;
  }
}

// One event taken at a time, even when the handler counts another meanwhile.
bool TakeInterrupt() {
  int pending = Interrupts.load();
  while (pending > 0) {
    if (Interrupts.compare_exchange_weak(pending, pending - 1)) return true;
  }
  return false;
}

int PendingStop() { return Stop.load(); }

HANDLE WakeEvent() { return Wake; }

// The size the buffer has now is the one frames were last drawn for.
void WatchBuffer(HANDLE output) {
  Watched = output;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (output != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(output, &info))
    LastSize = info.dwSize;
}

// One look at the watched buffer's size.
bool BufferResized() {
  if (Watched == INVALID_HANDLE_VALUE) return false;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(Watched, &info)) return false;
  const bool changed = info.dwSize.X != LastSize.X || info.dwSize.Y != LastSize.Y;
  LastSize = info.dwSize;
  return changed;
}

// A read within the hundredth of the previous one sleeps to the next hundredth first: a wait for
// the next second then wakes about a hundred times a second instead of spinning.
ClockTime RealClock() {
  FILETIME utc;
  SYSTEMTIME local;
  ReadNow(utc, local);
  if (HundredthOf(utc) == LastHundredth) {
    const unsigned long long ticks =
        (static_cast<unsigned long long>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
    MonotonicSleep(static_cast<long long>(100000 - ticks % 100000) * 100);
    ReadNow(utc, local);
  }
  LastHundredth = HundredthOf(utc);
  return ClockTime{static_cast<std::uint8_t>(local.wHour), static_cast<std::uint8_t>(local.wMinute),
                   static_cast<std::uint8_t>(local.wSecond > 59 ? 59 : local.wSecond),
                   static_cast<std::uint8_t>(local.wMilliseconds / 10)};
}

// The local date; the weekday as DOS counts it, from Sunday.
CalendarDate RealDate() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  return CalendarDate{local.wYear, static_cast<std::uint8_t>(local.wMonth),
                      static_cast<std::uint8_t>(local.wDay),
                      static_cast<std::uint8_t>(local.wDayOfWeek)};
}

// The performance counter in nanoseconds.
long long MonotonicNow() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  // Whole seconds and the rest apart, so that the product does not overflow.
  const long long seconds = count.QuadPart / frequency.QuadPart;
  const long long rest = count.QuadPart % frequency.QuadPart;
  return seconds * 1000000000LL + rest * 1000000000LL / frequency.QuadPart;
}

// Sleeps on a waitable timer, to the requested time where the system has high-resolution timers.
void MonotonicSleep(long long nanoseconds) {
  if (nanoseconds <= 0) return;
  if (Timer == nullptr) {
    Timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                   TIMER_ALL_ACCESS);
    if (Timer == nullptr) Timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  }
  LARGE_INTEGER due;
  due.QuadPart = -(nanoseconds + 99) / 100;  // relative, in 100 ns
  if (Timer != nullptr && SetWaitableTimer(Timer, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(Timer, INFINITE);
    return;
  }
  Sleep(static_cast<DWORD>((nanoseconds + 999999) / 1000000));
}

// The calls, once the handler is in, before the device opens.
PlatformCalls WindowsPlatform() {
  InstallControlHandler();
  return PlatformCalls{[](void*) { return RealClock(); },
                       [](void*) { return RealDate(); },
                       [](void*) { return PendingStop(); },
                       [](void*) { return TakeInterrupt(); },
                       [](void*) { return BufferResized(); },
                       [](void*) { return MonotonicNow(); },
                       [](void*, long long ns) { MonotonicSleep(ns); },
                       [](void*, std::string_view line) {
                         std::string why;
                         WriteStandard(true, std::string(line) + "\r\n", why);
                       }};
}

// Every event forgotten, as at the start of a process.
void ResetForTest() {
  Interrupts.store(0);
  Stop.store(0);
  if (Wake != nullptr) ResetEvent(Wake);
}

bool WriteAllTo(HANDLE handle, std::string_view bytes,
                BOOL(WINAPI* write)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD wrote = 0;
    if (!write(handle, bytes.data(), chunk, &wrote, nullptr) || wrote == 0) return false;
    bytes.remove_prefix(wrote);
  }
  return true;
}

}  // namespace windows
