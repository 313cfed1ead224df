// FRAMES.EXE, the DOS build's frame benchmark: runs a program (TOLV_UP.EXE) with ENTER typed ahead
// and resident hooks of its own (hooks.S) that count its INT 10h requests by function and time
// its frames on the PIT, and writes what they saw. Usage: FRAMES OUTPUT PROGRAM [ARGUMENTS]
//
// The output, one item a line: "exit=N" (the program's exit code), "pit_hz=N" (the PIT's input
// clock), "sample_counts=N" (PIT counts between two samples of the timer hook), "video.XX=N" (the
// INT 10h requests of function XXh), and for every scroll request (06h, 07h) in order "scroll=T W
// R A": its time in PIT counts, the work samples and the INT 10h requests before it, and 1 when
// the keyboard or DOS were asked since the scroll before (0 during a sweep). bench/dos_frames
// makes the table and the figures of the sweep's frames from them.
#include <cstddef>
#include <cstdint>

#include "dos/dos_calls.h"
#include "tests/dos/launcher/exec.h"

extern "C" {
void FramesVideoHook();
void FramesKeyboardHook();
void FramesDosHook();
void FramesTimerHook();
extern std::uint16_t FramesOldVideo[2], FramesOldKeyboard[2], FramesOldDos[2], FramesOldTimer[2];
extern std::uint32_t FramesRequests[256];
extern std::uint16_t FramesStatusPort, FramesDivisor, FramesScrolls;
extern volatile std::uint8_t FramesSampling;
extern std::uint32_t FramesStamps[], FramesWorkAt[], FramesRequestsAt[];
extern std::uint8_t FramesAskedAt[];
}

namespace {

using dos::Registers;

// The timer ticks at 1193182 / 596, about 2 kHz: a sample every half millisecond, at a cost of
// a few dozen instructions each.
constexpr std::uint16_t SampleCounts = 596;
constexpr std::uint32_t PitHz = 1193182;

[[noreturn]] void Quit(const char* why) {
  dos::WriteStandard(2, "frames: ");
  dos::WriteStandard(2, why);
  dos::WriteStandard(2, "\r\n");
  dos::Terminate(250);
}

struct Hook {
  std::uint8_t Number;
  void (*Handler)();
  std::uint16_t* Old;
};
const Hook Hooks[] = {{0x10, FramesVideoHook, FramesOldVideo},
                      {0x16, FramesKeyboardHook, FramesOldKeyboard},
                      {0x21, FramesDosHook, FramesOldDos},
                      {0x08, FramesTimerHook, FramesOldTimer}};

// Channel 0 as a rate generator of `divisor` counts (0: 65536, the BIOS's square wave).
void SetTimer(std::uint8_t mode, std::uint16_t divisor) {
  dos::DisableInterrupts();
  dos::OutPort(0x43, mode);
  dos::OutPort(0x40, dos::Low(divisor));
  dos::OutPort(0x40, dos::High(divisor));
  dos::EnableInterrupts();
}

char Output[12 * 1024];
std::size_t Length = 0;

void Append(const char* text) {
  while (*text != '\0' && Length < sizeof Output) Output[Length++] = *text++;
}
void AppendNumber(std::uint32_t value) {
  char digits[11];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0 && Length < sizeof Output) Output[Length++] = digits[--n];
}
void AppendLine(const char* key, std::uint32_t value) {
  Append(key);
  Append("=");
  AppendNumber(value);
  Append("\r\n");
}

void WriteOutput(const char* name) {
  Registers r = dos::DosCall(0x3C, 0, 0, 0, dos::OffsetOf(name));
  if (r.Carry) Quit("cannot create the output");
  const std::uint16_t handle = r.AX;
  r = dos::DosCall(0x40, 0, handle, static_cast<std::uint16_t>(Length), dos::OffsetOf(Output));
  dos::DosCall(0x3E, 0, handle);
  if (r.Carry || r.AX != Length) Quit("cannot write the output");
}

}  // namespace

// A fault of the benchmark's own ends it as it stands: the DOSBox machine ends with it.
extern "C" void TolvGiveBack() {}

extern "C" int TolvDosMain() {
  char* words[2] = {};
  char* arguments = nullptr;
  if (!launch::TailWords(2, words, arguments)) Quit("usage: FRAMES OUTPUT PROGRAM [ARGUMENTS]");
  // ENTER typed ahead, read at the prompt: a conversion run.
  Registers enter;
  enter.AX = 0x0500;
  enter.CX = 0x1C0D;
  dos::Keyboard(enter);
  FramesStatusPort = static_cast<std::uint16_t>(dos::PeekWord(dos::BiosData, 0x63) + 6);
  FramesDivisor = SampleCounts;
  for (const Hook& hook : Hooks) {
    const dos::Vector old = dos::GetVector(hook.Number);
    hook.Old[0] = old.Offset;
    hook.Old[1] = old.Segment;
  }
  for (const Hook& hook : Hooks)
    dos::SetVector(hook.Number, {dos::CodeSegment(), dos::OffsetOf(hook.Handler)});
  SetTimer(0x34, SampleCounts);
  FramesSampling = 1;
  const int code = launch::Exec(words[1], arguments);
  FramesSampling = 0;
  SetTimer(0x36, 0);
  for (int k = 3; k >= 0; --k) dos::SetVector(Hooks[k].Number, {Hooks[k].Old[1], Hooks[k].Old[0]});
  if (code < 0) Quit("cannot run the program");

  AppendLine("exit", static_cast<std::uint32_t>(code));
  AppendLine("pit_hz", PitHz);
  AppendLine("sample_counts", SampleCounts);
  constexpr char Hex[] = "0123456789ABCDEF";
  for (int function = 0; function < 256; ++function) {
    if (FramesRequests[function] == 0) continue;
    char key[] = "video.00";
    key[6] = Hex[function >> 4];
    key[7] = Hex[function & 15];
    AppendLine(key, FramesRequests[function]);
  }
  for (std::uint16_t k = 0; k < FramesScrolls; ++k) {
    Append("scroll=");
    AppendNumber(FramesStamps[k]);
    Append(" ");
    AppendNumber(FramesWorkAt[k]);
    Append(" ");
    AppendNumber(FramesRequestsAt[k]);
    Append(FramesAskedAt[k] != 0 ? " 1\r\n" : " 0\r\n");
  }
  WriteOutput(words[0]);
  return code;
}
