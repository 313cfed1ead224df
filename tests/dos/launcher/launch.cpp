// The test launcher for DOSBox: runs a program the way an operator would, typing the keys of a
// script into the BIOS's keyboard buffer when the program waits for one, raising Ctrl-Break as
// the keyboard does, and keeping the screen (cells, attributes, cursor) at the moments the script
// names and after the program has ended. Usage: LAUNCH SCRIPT OUTPUT PROGRAM [ARGUMENTS]
//
// LAUNCH ends with the program's exit code, so that a batch file's IF ERRORLEVEL sees it.
//
// The script, one step a line:
//   keys TEXT     the keys of TEXT into the buffer (\r Enter, \e Escape, \b Backspace, \xNN a byte,
//                 \kNN an extended key of scan code NN, \\ a backslash)
//   wait          the steps below wait until the program asks for a key while none is there
//   dump          the screen kept for the output
//   break         Ctrl-Break as the keyboard makes it: INT 1Bh, and 0000h into the buffer
//   onclock N dump|break
//                 at the program's first clock read (INT 21h 2Ch) after N changes of the clock's
//                 second from now on: the screen kept (a message shown before its alert), or
//                 Ctrl-Break (during the tone, or the pause after it)
//   date Y M D    the DOS date set (INT 21h 2Bh), for conversions on a known day
//   mode N        the display set to video mode N (INT 10h AH=00h), as a graphics program leaves it
//   fill C R      the operator's screen: every cell a glyph and a colour (all 256 of each, blink
//                 included), the cursor at column C, row R (from 0)
//   deep          while the program runs, every INT 10h, 16h and 21h takes 1 KiB of its stack, as
//                 a resident program that runs on the caller's stack would (before it starts)
//   memory N      the program starts with only N KiB of free memory: the rest is taken by a block
//                 of the launcher's until it ends (before it starts)
// A program that waits for a key once the script has run out gets a Ctrl-Break, so that a test
// that went wrong ends instead of hanging; the output says so.
//
// The output: each kept screen as 4006 bytes (80 x 25 cells as character and attribute, the
// cursor's column and row from 0, its first and last scan line, the speaker's port 61h and the
// video mode then), the screen after the end likewise,
// then the exit code, the speaker's port 61h, 1 when the script ran out, 1 when INT 1Bh (which
// DOS does not restore at a program's end) is the vector it was before the program, and the current drive
// and folder after the end ("C:\\CASE", with a CR LF).
#include <cstdint>
#include <string_view>

#include "dos/dos_calls.h"

extern "C" void LaunchKeyboardHook();
extern "C" void LaunchDosHook();
// Far pointers as the hooks jump through them: offset, then segment.
extern "C" std::uint16_t LaunchOldKeyboard[2];
extern "C" std::uint16_t LaunchOldDos[2];
extern "C" volatile std::uint8_t LaunchClockWanted;
extern "C" volatile std::uint8_t LaunchClockSecond;  // the second DOS gives the program now
extern "C" void LaunchDeepVideo();
extern "C" void LaunchDeepKeyboard();
extern "C" void LaunchDeepDos();
extern "C" std::uint16_t LaunchOldDeepVideo[2];
extern "C" std::uint16_t LaunchOldDeepKeyboard[2];
extern "C" std::uint16_t LaunchOldDeepDos[2];

namespace {

using dos::Registers;

constexpr std::size_t DumpBytes = 4006;
constexpr int MaxDumps = 4;
// The kept screens one after another, and room for the three bytes that end the output.
std::uint8_t Output[(MaxDumps + 1) * DumpBytes + 4 + 72];
int DumpCount = 0;
bool RanOut = false;

char Script[2048];
std::size_t ScriptLength = 0;
std::size_t ScriptAt = 0;  // the next step's first byte

void Say(const char* text) { dos::WriteStandard(2, text); }

[[noreturn]] void Quit(const char* why) {
  Say("launch: ");
  Say(why);
  Say("\r\n");
  dos::Terminate(250);
}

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

// Runs steps until a `wait` (taken) or the end; false when the script had no step left.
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

std::size_t ReadWhole(const char* name, char* into, std::size_t size) {
  Registers r = dos::DosCall(0x3D, 0x00, 0, 0, dos::OffsetOf(name));
  if (r.Carry) Quit("cannot open the script");
  const std::uint16_t handle = r.AX;
  r = dos::DosCall(0x3F, 0, handle, static_cast<std::uint16_t>(size), dos::OffsetOf(into));
  dos::DosCall(0x3E, 0, handle);
  return r.Carry ? 0 : r.AX;
}

void WriteWhole(const char* name, const std::uint8_t* bytes, std::size_t size) {
  Registers r = dos::DosCall(0x3C, 0, 0, 0, dos::OffsetOf(name));
  if (r.Carry) Quit("cannot create the output");
  const std::uint16_t handle = r.AX;
  dos::DosCall(0x40, 0, handle, static_cast<std::uint16_t>(size), dos::OffsetOf(bytes));
  dos::DosCall(0x3E, 0, handle);
}

// DOS's EXEC (4B00h) with its parameter block; SS and SP are kept across it in the code
// segment, as DOS 2 loses them.
struct ExecBlock {
  std::uint16_t Environment = 0;  // 0: a copy of ours
  std::uint16_t TailOffset = 0, TailSegment = 0;
  std::uint16_t Fcb1Offset = 0x5C, Fcb1Segment = 0;
  std::uint16_t Fcb2Offset = 0x6C, Fcb2Segment = 0;
};

int Exec(const char* program, const char* tail) {
  ExecBlock block;
  block.TailOffset = dos::OffsetOf(tail);
  block.TailSegment = dos::DataSegment();
  block.Fcb1Segment = block.Fcb2Segment = dos::PspSegment();
  std::uint16_t ax = 0x4B00;
  std::uint8_t failed = 0;
  asm volatile(
      "pushal\n\t"
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "movw %%sp, %%cs:ExecSavedSP\n\t"
      "int $0x21\n\t"
      "cli\n\t"
      "movw %%cs:TolvDataSegment, %%bx\n\t"
      "movw %%bx, %%ss\n\t"
      "movw %%cs:ExecSavedSP, %%sp\n\t"
      "sti\n\t"
      "setc %%cs:ExecFailed\n\t"
      "movw %%ax, %%cs:ExecResult\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "popal\n\t"
      ".pushsection .text\n"
      "ExecSavedSP: .word 0\n"
      "ExecFailed: .byte 0\n"
      "ExecResult: .word 0\n"
      ".popsection\n\t"
      "movb %%cs:ExecFailed, %0\n\t"
      "movw %%cs:ExecResult, %1"
      : "=q"(failed), "+a"(ax)
      : "d"(dos::OffsetOf(program)), "b"(dos::OffsetOf(&block))
      : "memory", "cc");
  if (failed != 0) return -1;
  return dos::Low(dos::DosCall(0x4D).AX);
}

}  // namespace

// A block of `paragraphs` of memory, or 0; and the block given back.
std::uint16_t TakeMemory(std::uint16_t paragraphs) {
  const Registers r = dos::DosCall(0x48, 0, paragraphs);
  return r.Carry ? 0 : r.AX;
}
void GiveBackMemory(std::uint16_t segment) {
  std::uint16_t ax = 0x4900;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tint $0x21\n\tpopw %%es"
               : "+a"(ax)
               : "r"(segment)
               : "memory", "cc");
}

// Takes all the free memory but FreeKiB: the largest block, less what is left and the block's own
// header paragraph. 0 when nothing is taken.
std::uint16_t LeaveFreeMemory() {
  if (FreeKiB == 0) return 0;
  const std::uint16_t largest = dos::DosCall(0x48, 0, 0xFFFF).BX;
  const unsigned leave = FreeKiB * 64;
  if (largest <= leave + 1) Quit("less memory free than the script leaves");
  const std::uint16_t taken = TakeMemory(static_cast<std::uint16_t>(largest - leave - 1));
  if (taken == 0) Quit("cannot take memory");
  return taken;
}

// The deep hooks in, or out again.
struct Deepened {
  std::uint8_t Number;
  void (*Hook)();
  std::uint16_t* Old;
};
const Deepened DeepHooks[] = {{0x10, LaunchDeepVideo, LaunchOldDeepVideo},
                              {0x16, LaunchDeepKeyboard, LaunchOldDeepKeyboard},
                              {0x21, LaunchDeepDos, LaunchOldDeepDos}};

void InstallDeepHooks() {
  for (const Deepened& hook : DeepHooks) {
    const dos::Vector old = dos::GetVector(hook.Number);
    hook.Old[0] = old.Offset;
    hook.Old[1] = old.Segment;
    dos::SetVector(hook.Number, {dos::CodeSegment(), dos::OffsetOf(hook.Hook)});
  }
}
void RemoveDeepHooks() {
  for (int k = 2; k >= 0; --k)
    dos::SetVector(DeepHooks[k].Number, {DeepHooks[k].Old[1], DeepHooks[k].Old[0]});
}

// The hooks' calls.
extern "C" void LaunchOnIdle() {
  if (!RunSteps(true)) {
    RanOut = true;
    Break();
  }
}
extern "C" void LaunchOnClock() {
  const std::uint8_t second = LaunchClockSecond;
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

extern "C" int TolvDosMain() {
  // The words of the command tail.
  const std::uint16_t psp = dos::PspSegment();
  static char tail[130];
  const std::size_t length = dos::PeekByte(psp, 0x80);
  for (std::size_t k = 0; k < length && k < 127; ++k)
    tail[k] = static_cast<char>(dos::PeekByte(psp, static_cast<std::uint16_t>(0x81 + k)));
  tail[length < 127 ? length : 127] = '\0';
  char* words[3] = {};
  char* at = tail;
  for (int w = 0; w < 3; ++w) {
    while (*at == ' ') ++at;
    if (*at == '\0') Quit("usage: LAUNCH SCRIPT OUTPUT PROGRAM [ARGUMENTS]");
    words[w] = at;
    while (*at != ' ' && *at != '\0') ++at;
    if (*at != '\0' && w < 2) *at++ = '\0';
  }
  // The program's own tail: its length, the rest of ours, a CR.
  static char programTail[130];
  char* program = words[2];
  char* rest = at;
  if (*rest == ' ') *rest++ = '\0';
  std::size_t restLength = 0;
  while (rest[restLength] != '\0') ++restLength;
  programTail[0] = static_cast<char>(restLength + (restLength != 0 ? 1 : 0));
  std::size_t t = 1;
  if (restLength != 0) programTail[t++] = ' ';
  for (std::size_t k = 0; k < restLength; ++k) programTail[t++] = rest[k];
  programTail[t] = '\r';

  ScriptLength = ReadWhole(words[0], Script, sizeof Script);
  RunSteps(false);  // what is typed ahead before the program starts

  const dos::Vector oldKeyboard = dos::GetVector(0x16), oldDos = dos::GetVector(0x21);
  const dos::Vector breakBefore = dos::GetVector(0x1B);
  LaunchOldKeyboard[0] = oldKeyboard.Offset;
  LaunchOldKeyboard[1] = oldKeyboard.Segment;
  LaunchOldDos[0] = oldDos.Offset;
  LaunchOldDos[1] = oldDos.Segment;
  const std::uint16_t hooks = dos::CodeSegment();
  dos::SetVector(0x16, {hooks, dos::OffsetOf(&LaunchKeyboardHook)});
  dos::SetVector(0x21, {hooks, dos::OffsetOf(&LaunchDosHook)});
  const std::uint16_t taken = LeaveFreeMemory();
  if (Deep) InstallDeepHooks();
  const int code = Exec(program, programTail);
  if (Deep) RemoveDeepHooks();
  if (taken != 0) GiveBackMemory(taken);
  dos::SetVector(0x21, oldDos);
  dos::SetVector(0x16, oldKeyboard);
  if (code < 0) Quit("cannot run the program");

  DumpCount = DumpCount > MaxDumps ? MaxDumps : DumpCount;
  Dump();
  std::uint8_t* end = Output + DumpCount * DumpBytes;
  end[0] = static_cast<std::uint8_t>(code);
  end[1] = dos::InPort(0x61);
  end[2] = RanOut ? 1 : 0;
  const dos::Vector breakAfter = dos::GetVector(0x1B);
  end[3] = breakAfter.Segment == breakBefore.Segment && breakAfter.Offset == breakBefore.Offset;
  char* folder = reinterpret_cast<char*>(end + 4);
  folder[0] = static_cast<char>('A' + dos::Low(dos::DosCall(0x19).AX));
  folder[1] = ':';
  folder[2] = '\\';
  Registers r;
  r.AX = 0x4700;
  r.SI = dos::OffsetOf(folder + 3);
  dos::Dos(r);
  std::size_t folderLength = 3;
  while (folderLength < 68 && folder[folderLength] != '\0') ++folderLength;
  folder[folderLength++] = '\r';
  folder[folderLength++] = '\n';
  WriteWhole(words[1], Output, static_cast<std::size_t>(DumpCount) * DumpBytes + 4 + folderLength);
  return code;
}
