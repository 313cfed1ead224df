// The launcher's script: its steps run before the program starts and whenever the program waits
// for a key (LaunchOnIdle).
#include <cstdint>
#include <string_view>

#include "dos/dos_calls.h"
#include "tests/dos/launcher/launcher.h"

namespace launch {
namespace {

using dos::Registers;

bool RanOut = false;

// Filled by one read in ReadScript and not ended by a NUL, so ScriptLength bounds every scan of
// it.
char Script[2048];
std::size_t ScriptLength = 0;
std::size_t ScriptAt = 0;  // the next step's first byte

// One key into the BIOS buffer through the keyboard BIOS itself (AH = 05h).
void TypeKey(std::uint16_t key) {
  // CX takes the scan code in its high byte and the character in its low byte, so Enter is 1C0Dh.
  Registers r;
  r.AX = 0x0500;
  r.CX = key;
  dos::Keyboard(r);
}

// A character that is no hex digit counts as 0, so a mistyped escape still yields a key.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// A backslash that ends the text has nothing to escape and is typed as itself.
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
      // \x41 becomes 0041h, a character without a scan code; \k3B becomes 3B00h, a scan code with
      // character 0, the form of an extended key.
      const int value = HexDigit(text[k + 1]) * 16 + HexDigit(text[k + 2]);
      k += 2;
      TypeKey(static_cast<std::uint16_t>(what == 'x' ? value : value << 8));
    } else {
      // The doubled backslash ends up here as a single one, as does an x or k with fewer than two
      // characters after it.
      TypeKey(static_cast<std::uint8_t>(what));
    }
  }
}

}  // namespace

void Break() {
  asm volatile("int $0x1b" ::: "memory", "cc");
  TypeKey(0x0000);
}

namespace {

// Characters other than digits are skipped, and text without digits gives 0.
unsigned Number(std::string_view text) {
  unsigned value = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

unsigned Hex(std::string_view text) {
  unsigned value = 0;
  for (const char c : text) value = value * 16 + static_cast<unsigned>(HexDigit(c));
  return value;
}

// What the program starts with: the deep hooks, and the free memory it is left (KiB, 0: all).
bool Deep = false;
unsigned FreeKiB = 0;

// "Y M D": DOS's date set to that day.
void SetDate(std::string_view text) {
  // Each blank moves on to the next part, and the last part takes whatever follows. "1999 12 31"
  // gives CX = 1999 and DX = 0C1Fh, month above day.
  unsigned parts[3] = {};
  int part = 0;
  for (const char c : text) {
    if (c == ' ') {
      if (part < 2) ++part;
    } else {
      parts[part] = parts[part] * 10 + static_cast<unsigned>(c - '0');
    }
  }
  // DOS answers in AL: 0 when the date was set, FFh when it refused it.
  if (dos::DosCall(
          0x2B, 0, 0, static_cast<std::uint16_t>(parts[0]),
          dos::Word(static_cast<std::uint8_t>(parts[1]), static_cast<std::uint8_t>(parts[2])))
          .AX &
      0xFF)
    Quit("cannot set the date");
}

}  // namespace

// Each call resumes at ScriptAt and takes at most one `wait`. For the steps wait, keys a, wait,
// dump, the first idle call types the key and stops at the second wait; the next one takes that
// wait and keeps the screen; a third finds nothing and returns false.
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
      // The number runs from column 8 to the next blank. Only a line ending in "break" raises
      // Ctrl-Break; any other ending keeps the screen.
      WatchClock(Number(line.substr(8, line.find(' ', 8) - 8)),
                 line.substr(line.size() - 5) == "break");
    } else if (line.substr(0, 5) == "mode ") {
      Registers r;
      // The mask keeps AH at 0, so a large number cannot turn into another video function.
      r.AX = static_cast<std::uint16_t>(Number(line.substr(5)) & 0xFF);
      dos::Video(r);
    } else if (line.substr(0, 5) == "fill ") {
      const std::size_t blank = line.find(' ', 5);
      Fill(Number(line.substr(5, blank - 5)), Number(line.substr(blank + 1)));
    } else if (line.substr(0, 6) == "video ") {
      const std::size_t blank = line.find(' ', 6);
      Registers r;
      r.AX = static_cast<std::uint16_t>(Hex(line.substr(6, blank - 6)));
      // Without a second number BX is 0.
      r.BX = static_cast<std::uint16_t>(
          blank == std::string_view::npos ? 0 : Hex(line.substr(blank + 1)));
      dos::Video(r);
    } else if (line.substr(0, 5) == "date ") {
      SetDate(line.substr(5));
    } else if (line == "realclock") {
      UseRealClock();
    } else if (line == "deep") {
      // Only noted here: TolvDosMain reads this and FreeKiB once, after the steps before the first
      // `wait`, so either step has no effect later in the script.
      Deep = true;
    } else if (line.substr(0, 7) == "memory ") {
      FreeKiB = Number(line.substr(7));
    } else if (!line.empty()) {
      // Blank lines between steps are swallowed with the line ends above, so an empty line arises
      // only at the very start of the script.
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
  // A failed read leaves an empty script, so the program's first wait for a key gets a Ctrl-Break.
  ScriptLength = r.Carry ? 0 : r.AX;
}

bool ScriptRanOut() { return RanOut; }
bool DeepHooksWanted() { return Deep; }
unsigned FreeKiBWanted() { return FreeKiB; }

}  // namespace launch

// The hooks' calls.
extern "C" void LaunchOnIdle() {
  // False means that no step was left when the call began; the call that runs the last steps still
  // returns true. From then on each further wait for a key raises Ctrl-Break again, and RanOut
  // stays set for the output.
  if (!launch::RunSteps(true)) {
    launch::RanOut = true;
    launch::Break();
  }
}
