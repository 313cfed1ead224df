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
//   realclock     the program reads DOS's own clock; else the launcher's, which moves a quarter
//                 of a second on at every read, so that the program's waits for a tick take a
//                 few reads, not seconds
//   date Y M D    the DOS date set (INT 21h 2Bh), for conversions on a known day
//   mode N        the display set to video mode N (INT 10h AH=00h), as a graphics program leaves it
//   video AX [BX] a video BIOS request (hex), such as 1112h for the 8 x 8 font (50 rows on a VGA)
//   fill C R      the operator's screen: every cell of every row a glyph and a colour (all 256 of
//                 each, blink included), the cursor at column C, row R (from 0)
//   deep          while the program runs, every INT 10h, 16h and 21h takes 1 KiB of its stack and
//                 gives the 32-bit registers back with their upper halves changed, as a resident
//                 program that runs on the caller's stack and uses the 386's registers may
//                 (before it starts)
//   memory N      the program starts with only N KiB of free memory: the rest is taken by a block
//                 of the launcher's until it ends (before it starts)
// A program that waits for a key once the script has run out gets a Ctrl-Break, so that a test
// that went wrong ends instead of hanging; the output says so.
//
// The output: each kept screen as 8008 bytes (50 rows of 80 cells as character and attribute,
// zero past the rows the display has; the cursor's column and row from 0, its first and last scan
// line, the speaker's port 61h, the video mode and the display's rows then, and a zero), the
// screen after the end likewise, then the exit code, the speaker's port 61h, 1 when the script ran
// out, 1 when INT 1Bh (which DOS does not restore at a program's end) is the vector it was before
// the program, the current drive and folder after the end ("C:\\CASE", with a CR LF), and last,
// where standard input is a file, what the program left of it (up to 64 bytes).
//
// This file runs the program (exec.cpp: its command tail and EXEC); script.cpp has the script's
// steps, screens.cpp the kept screens, clock.cpp the clock the program reads, residents.cpp the
// memory taken and the deep hooks, hooks.S the interrupt hooks themselves.
#include <cstdint>

#include "dos/dos_calls.h"
#include "tests/dos/launcher/exec.h"
#include "tests/dos/launcher/launcher.h"

extern "C" void LaunchKeyboardHook();
extern "C" void LaunchDosHook();
// Far pointers as the hooks jump through them: offset, then segment.
extern "C" std::uint16_t LaunchOldKeyboard[2];
extern "C" std::uint16_t LaunchOldDos[2];

namespace launch {

[[noreturn]] void Quit(const char* why) {
  dos::WriteStandard(2, "launch: ");
  dos::WriteStandard(2, why);
  dos::WriteStandard(2, "\r\n");
  dos::Terminate(250);
}

}  // namespace launch

namespace {

using dos::Registers;

void WriteWhole(const char* name, const std::uint8_t* bytes, std::size_t size) {
  Registers r = dos::DosCall(0x3C, 0, 0, 0, dos::OffsetOf(name));
  if (r.Carry) launch::Quit("cannot create the output");
  const std::uint16_t handle = r.AX;
  dos::DosCall(0x40, 0, handle, static_cast<std::uint16_t>(size), dos::OffsetOf(bytes));
  dos::DosCall(0x3E, 0, handle);
}

}  // namespace

// A fault of the launcher's own (its heap run out) ends it as it stands: what it takes over is
// the DOSBox machine's, which the test's DOSBox ends with it.
extern "C" void TolvGiveBack() {}

extern "C" int TolvDosMain() {
  char* words[3] = {};
  char* arguments = nullptr;
  if (!launch::TailWords(3, words, arguments))
    launch::Quit("usage: LAUNCH SCRIPT OUTPUT PROGRAM [ARGUMENTS]");
  char* program = words[2];

  launch::ReadScript(words[0]);
  // Keys that an earlier program left in the BIOS's buffer (one that read its reply from a file)
  // are not this run's.
  dos::DisableInterrupts();
  dos::PokeWord(dos::BiosData, 0x1A, dos::PeekWord(dos::BiosData, 0x1C));
  dos::EnableInterrupts();
  launch::RunSteps(false);  // what is typed ahead before the program starts

  const dos::Vector oldKeyboard = dos::GetVector(0x16), oldDos = dos::GetVector(0x21);
  const dos::Vector breakBefore = dos::GetVector(0x1B);
  LaunchOldKeyboard[0] = oldKeyboard.Offset;
  LaunchOldKeyboard[1] = oldKeyboard.Segment;
  LaunchOldDos[0] = oldDos.Offset;
  LaunchOldDos[1] = oldDos.Segment;
  const std::uint16_t hooks = dos::CodeSegment();
  dos::SetVector(0x16, {hooks, dos::OffsetOf(&LaunchKeyboardHook)});
  dos::SetVector(0x21, {hooks, dos::OffsetOf(&LaunchDosHook)});
  const std::uint16_t taken = launch::LeaveFreeMemory(launch::FreeKiBWanted());
  const bool deep = launch::DeepHooksWanted();
  if (deep) launch::InstallDeepHooks();
  const int code = launch::Exec(program, arguments);
  if (deep) launch::RemoveDeepHooks();
  launch::GiveBackMemory(taken);
  dos::SetVector(0x21, oldDos);
  dos::SetVector(0x16, oldKeyboard);
  if (code < 0) launch::Quit("cannot run the program");

  std::size_t kept = 0, room = 0;
  std::uint8_t* const output = launch::DumpTheEnd(kept, room);
  std::uint8_t* end = output + kept;
  end[0] = static_cast<std::uint8_t>(code);
  end[1] = dos::InPort(0x61);
  end[2] = launch::ScriptRanOut() ? 1 : 0;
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
  while (folderLength + 6 < room && folder[folderLength] != '\0') ++folderLength;
  folder[folderLength++] = '\r';
  folder[folderLength++] = '\n';
  // The input is ours as much as the program's (one handle): what it did not read is read here.
  std::size_t rest = 0;
  const Registers input = dos::DosCall(0x44, 0x00, 0);
  if (!input.Carry && (input.DX & 0x80) == 0) {
    const Registers read = dos::DosCall(0x3F, 0, 0, static_cast<std::uint16_t>(launch::RestBytes),
                                        dos::OffsetOf(folder + folderLength));
    rest = read.Carry ? 0 : read.AX;
  }
  WriteWhole(words[1], output, kept + 4 + folderLength + rest);
  return code;
}
