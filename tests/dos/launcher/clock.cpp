// The clock as the program reads it (INT 21h 2Ch, which hooks.S hands here): by default the
// launcher's own, which starts at DOS's time and moves a quarter of a second on at every read, so
// that the program's waits for its second to change (the tone, the pause) take a few reads
// rather than seconds; DOS's own where the script asks for it. And the script's step that waits
// for the program's clock reads.
#include <cstdint>

#include "dos/dos_calls.h"
#include "tests/dos/launcher/launcher.h"

// The time the hook gives the program, as 2Ch does: CH hour, CL minute, DH second, DL hundredths.
extern "C" std::uint16_t LaunchClockCX, LaunchClockDX;
std::uint16_t LaunchClockCX = 0, LaunchClockDX = 0;

namespace launch {
namespace {

constexpr unsigned long Day = 24UL * 60 * 60 * 100;  // in hundredths of a second
constexpr unsigned long StepHundredths = 25;

bool Real = false;
bool Started = false;
unsigned long Now = 0;  // the launcher's clock, in hundredths since midnight

// What the script waits for at the program's clock reads.
bool Watching = false;
unsigned ClockChanges = 0;  // changes of the second still to come
bool ClockBreaks = false;   // Ctrl-Break then, else a kept screen
std::uint8_t LastSecond = 0xFF;
bool SeenFirst = false;

// The time the program gets now, in CX and DX as 2Ch gives it.
void ReadTime(std::uint16_t& cx, std::uint16_t& dx) {
  if (Real || !Started) {
    const dos::Registers r = dos::DosCall(0x2C);  // DOS's own: the hook passes its own calls on
    cx = r.CX;
    dx = r.DX;
    Now = ((dos::High(r.CX) * 60UL + dos::Low(r.CX)) * 60 + dos::High(r.DX)) * 100 + dos::Low(r.DX);
    Started = true;
    return;
  }
  Now = (Now + StepHundredths) % Day;
  const unsigned long seconds = Now / 100;
  cx = dos::Word(static_cast<std::uint8_t>(seconds / 3600),
                 static_cast<std::uint8_t>(seconds / 60 % 60));
  dx = dos::Word(static_cast<std::uint8_t>(seconds % 60), static_cast<std::uint8_t>(Now % 100));
}

}  // namespace

void UseRealClock() { Real = true; }

void WatchClock(unsigned changes, bool breaks) {
  Watching = true;
  ClockChanges = changes;
  ClockBreaks = breaks;
  LastSecond = 0xFF;
  SeenFirst = false;
}

}  // namespace launch

// The hook's call at each of the program's clock reads.
extern "C" void LaunchOnClockRead() {
  using namespace launch;
  ReadTime(LaunchClockCX, LaunchClockDX);
  if (!Watching) return;
  const std::uint8_t second = dos::High(LaunchClockDX);
  if (SeenFirst && second != LastSecond && ClockChanges > 0) --ClockChanges;
  SeenFirst = true;
  LastSecond = second;
  if (ClockChanges > 0) return;
  Watching = false;
  if (ClockBreaks) {
    Break();
  } else {
    Dump();
  }
}
