// The DOS platform's calls: the clock and date through DOS, the break and critical-error
// vectors taken over and given back, frame pacing on the vertical retrace, and standard error's
// lines.
#include "dos/platform.h"

#include "dos/dos_calls.h"

extern "C" void TolvBreakHandler();
extern "C" void TolvCriticalHandler();

namespace dos {

using console::CalendarDate;
using console::ClockTime;
using console::PlatformCalls;

namespace {

struct Taken {
  std::uint8_t Number;
  Vector Old;
};
Taken Vectors[3] = {{0x1B, {}}, {0x23, {}}, {0x24, {}}};
bool Installed = false;

// Refreshes seen so far by WaitForRefreshes.
long long Refreshes = 0;
constexpr long long RefreshNs = 1000000000LL / 70;

// The CRT controller's status port: bit 3 is set during the vertical retrace.
std::uint16_t StatusPort() { return static_cast<std::uint16_t>(PeekWord(BiosData, 0x63) + 6); }

// Waits for the next start of a vertical retrace, or gives up after a while on a display that
// shows none.
void WaitForRetraceStart() {
  const std::uint16_t port = StatusPort();
  long polls = 0;
  constexpr long Enough = 200000;
  while ((InPort(port) & 0x08) != 0 && ++polls < Enough) {
  }
  while ((InPort(port) & 0x08) == 0 && ++polls < Enough) {
  }
}

ClockTime DosClock(void*) {
  const Registers r = DosCall(0x2C);
  return ClockTime{High(r.CX), Low(r.CX), High(r.DX), Low(r.DX)};
}

CalendarDate DosDate(void*) {
  const Registers r = DosCall(0x2A);
  CalendarDate date;
  date.Year = r.CX;
  date.Month = High(r.DX);
  date.Day = Low(r.DX);
  date.Weekday = Low(r.AX);
  return date;
}

int NoStop(void*) { return 0; }
bool TakeBreak(void*) { return TakeBreakFlag(); }
bool NoFrameWanted(void*) { return false; }

// DOS handle 2, the screen, in the CR LF that DOS ends lines with.
void WriteErrorLine(void*, std::string_view line) {
  WriteStandard(2, line.data(), line.size());
  WriteStandard(2, "\r\n", 2);
}
long long RefreshClockNs(void*) { return Refreshes * RefreshNs; }

void WaitForRefreshes(void*, long long nanoseconds) {
  for (; nanoseconds > 0; nanoseconds -= RefreshNs) {
    WaitForRetraceStart();
    ++Refreshes;
  }
}

}  // namespace

bool TakeBreakFlag() {
  if (TolvBreakFlag == 0) return false;
  TolvBreakFlag = 0;
  return true;
}

PlatformCalls DosPlatform() {
  const PlatformCalls calls{DosClock,      DosDate,        NoStop,           TakeBreak,
                            NoFrameWanted, RefreshClockNs, WaitForRefreshes, WriteErrorLine};
  if (Installed) return calls;
  const std::uint16_t segment = CodeSegment();
  for (Taken& taken : Vectors) taken.Old = GetVector(taken.Number);
  SetVector(0x1B, {segment, OffsetOf(&TolvBreakHandler)});
  SetVector(0x23, {segment, OffsetOf(&TolvBreakHandler)});
  SetVector(0x24, {segment, OffsetOf(&TolvCriticalHandler)});
  Installed = true;
  return calls;
}

void RestoreDosPlatform() {
  // The speaker off: timer channel 2's gate and the speaker's data bit.
  OutPort(0x61, InPort(0x61) & 0xFC);
  if (!Installed) return;
  for (const Taken& taken : Vectors) SetVector(taken.Number, taken.Old);
  Installed = false;
}

}  // namespace dos
