// The launcher's script: its steps run before the program starts and whenever the program waits
// for a key (LaunchOnIdle) or reads the clock while a step waits for that (LaunchOnClock), and the
// screens it keeps.
#include <cstdint>
#include <string_view>

#include "dos/dos_calls.h"
#include "tests/dos/launcher/launcher.h"

extern "C" volatile std::uint8_t LaunchClockWanted;
extern "C" volatile std::uint8_t LaunchClockSecond;  // the second DOS gives the program now

namespace launch {
namespace {

using dos::Registers;

// The kept screens one after another, and room for the bytes that end the output.
std::uint8_t Output[(MaxDumps + 1) * DumpBytes + 4 + 72];
int DumpCount = 0;
bool RanOut = false;

char Script[2048];
std::size_t ScriptLength = 0;
std::size_t ScriptAt = 0;  // the next step's first byte

// One key into the BIOS buffer through the keyboard BIOS itself (AH = 05h).
void TypeKey(std::uint16_t key) {
  Registers r;
  r.AX = 0x0500;
  r.CX = key;
  dos::Keyboard(r);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

void TypeKeys(std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c != '\\' || k + 1 >= text.size()) {
      TypeKey(static_cast<std::uint8_t>(c));
      continue;
    }
    const char what = text[++k];
    if (what == 'r') {
      TypeKey(0x1C0D);
    } else if (what == 'e') {
      TypeKey(0x011B);
    } else if (what == 'b') {
      TypeKey(0x0E08);
    } else if ((what == 'x' || what == 'k') && k + 2 < text.size()) {
      const int value = HexDigit(text[k + 1]) * 16 + HexDigit(text[k + 2]);
      k += 2;
      TypeKey(static_cast<std::uint16_t>(what == 'x' ? value : value << 8));
    } else {
      TypeKey(static_cast<std::uint8_t>(what));
    }
  }
}

}  // namespace

// The screen as the display shows it (page 0 of the colour text memory) and the cursor.
void Dump() {
  if (DumpCount > MaxDumps) return;
  std::uint8_t* out = Output + DumpCount++ * DumpBytes;
  for (std::uint16_t k = 0; k < 4000; k += 2) {
    const std::uint16_t cell = dos::PeekWord(0xB800, k);
    out[k] = dos::Low(cell);
    out[k + 1] = dos::High(cell);
  }
  Registers r;
  r.AX = 0x0300;
  dos::Video(r);
  out[4000] = dos::Low(r.DX);
  out[4001] = dos::High(r.DX);
  out[4002] = dos::High(r.CX);
  out[4003] = dos::Low(r.CX);
  out[4004] = dos::InPort(0x61);
  r.AX = 0x0F00;
  dos::Video(r);
  out[4005] = dos::Low(r.AX);
}

namespace {

// Ctrl-Break as the BIOS's keyboard handler makes it.
void Break() {
  asm volatile("int $0x1b" ::: "memory", "cc");
  TypeKey(0x0000);
}

unsigned Number(std::string_view text) {
  unsigned value = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

void Fill(std::string_view where) {
  for (unsigned k = 0; k < 2000; ++k) {
    const unsigned attribute = (k * 13 + k / 256) & 0xFF;
    dos::PokeWord(0xB800, static_cast<std::uint16_t>(2 * k),
                  static_cast<std::uint16_t>(attribute << 8 | (k & 0xFF)));
  }
  const std::size_t blank = where.find(' ');
  Registers r;
  r.AX = 0x0200;
  r.DX = dos::Word(static_cast<std::uint8_t>(Number(where.substr(blank + 1))),
                   static_cast<std::uint8_t>(Number(where.substr(0, blank))));
  dos::Video(r);
}

// What the script waits for at the program's clock reads.
unsigned ClockChanges = 0;  // changes of the second still to come
bool ClockBreaks = false;   // Ctrl-Break then, else a kept screen
std::uint8_t LastSecond = 0xFF;
bool SeenFirst = false;

// What the program starts with: the deep hooks, and the free memory it is left (KiB, 0: all).
bool Deep = false;
unsigned FreeKiB = 0;

// "Y M D": DOS's date set to that day.
void SetDate(std::string_view text) {
  unsigned parts[3] = {};
  int part = 0;
  for (const char c : text) {
    if (c == ' ') {
      if (part < 2) ++part;
    } else {
      parts[part] = parts[part] * 10 + static_cast<unsigned>(c - '0');
    }
  }
  if (dos::DosCall(
          0x2B, 0, 0, static_cast<std::uint16_t>(parts[0]),
          dos::Word(static_cast<std::uint8_t>(parts[1]), static_cast<std::uint8_t>(parts[2])))
          .AX &
      0xFF)
    Quit("cannot set the date");
}

}  // namespace

bool RunSteps(bool atWait) {
  bool any = false;
  while (ScriptAt < ScriptLength) {
    std::size_t end = ScriptAt;
    while (end < ScriptLength && Script[end] != '\r' && Script[end] != '\n') ++end;
    const std::string_view line(Script + ScriptAt, end - ScriptAt);
    std::size_t next = end;
    while (next < ScriptLength && (Script[next] == '\r' || Script[next] == '\n')) ++next;
    if (line == "wait") {
      if (!atWait) return true;  // stop before it: the program has to wait first
      atWait = false;
      ScriptAt = next;
      any = true;
      continue;
    }
    if (atWait) return any;  // steps other than wait do not run ahead of one
    ScriptAt = next;
    any = true;
    if (line.substr(0, 5) == "keys ") {
      TypeKeys(line.substr(5));
    } else if (line == "dump") {
      Dump();
    } else if (line == "break") {
      Break();
    } else if (line.substr(0, 8) == "onclock ") {
      ClockChanges = Number(line.substr(8, line.find(' ', 8) - 8));
      ClockBreaks = line.substr(line.size() - 5) == "break";
      LastSecond = 0xFF;
      SeenFirst = false;
      LaunchClockWanted = 1;
    } else if (line.substr(0, 5) == "mode ") {
      Registers r;
      r.AX = static_cast<std::uint16_t>(Number(line.substr(5)) & 0xFF);
      dos::Video(r);
    } else if (line.substr(0, 5) == "fill ") {
      Fill(line.substr(5));
    } else if (line.substr(0, 5) == "date ") {
      SetDate(line.substr(5));
    } else if (line == "deep") {
      Deep = true;
    } else if (line.substr(0, 7) == "memory ") {
      FreeKiB = Number(line.substr(7));
    } else if (!line.empty()) {
      Quit("unknown script step");
    }
  }
  return any;
}

void ReadScript(const char* name) {
  Registers r = dos::DosCall(0x3D, 0x00, 0, 0, dos::OffsetOf(name));
  if (r.Carry) Quit("cannot open the script");
  const std::uint16_t handle = r.AX;
  r = dos::DosCall(0x3F, 0, handle, static_cast<std::uint16_t>(sizeof Script),
                   dos::OffsetOf(Script));
  dos::DosCall(0x3E, 0, handle);
  ScriptLength = r.Carry ? 0 : r.AX;
}

bool ScriptRanOut() { return RanOut; }
bool DeepHooksWanted() { return Deep; }
unsigned FreeKiBWanted() { return FreeKiB; }

std::uint8_t* DumpTheEnd(std::size_t& length, std::size_t& room) {
  DumpCount = DumpCount > MaxDumps ? MaxDumps : DumpCount;
  Dump();
  length = static_cast<std::size_t>(DumpCount) * DumpBytes;
  room = sizeof Output - length;
  return Output;
}

}  // namespace launch

// The hooks' calls.
extern "C" void LaunchOnIdle() {
  if (!launch::RunSteps(true)) {
    launch::RanOut = true;
    launch::Break();
  }
}
extern "C" void LaunchOnClock() {
  const std::uint8_t second = LaunchClockSecond;
  using namespace launch;
  if (SeenFirst && second != LastSecond && ClockChanges > 0) --ClockChanges;
  SeenFirst = true;
  LastSecond = second;
  if (ClockChanges > 0) return;
  LaunchClockWanted = 0;
  if (ClockBreaks) {
    Break();
  } else {
    Dump();
  }
}
