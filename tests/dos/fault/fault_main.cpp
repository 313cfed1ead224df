// FAULTUP.EXE: the program with a fault at one request of its file layer, whose calls it sets.
// FAULTUP /FAULT=N [DIRECTORY] runs as TOLV_UP does until the file layer's Nth INT 21h request,
// which is never made: the program stops there (exit code 200) with nothing written back, as a PC
// that lost its power would, after noting in POWER.TXT of the folder it runs in which request that
// was. Only the machine is given back (vectors, speaker, drive and folder), so that the DOSBox
// machine can go on.
// FAULTUP /CRITICAL=FF:E [DIRECTORY]: the first request with AH = FFh (hex) meets a critical error
// of code E (0 write protected, 2 drive not ready): the program's INT 24h handler is called as
// DOS calls it, and the request fails as DOS fails it when the handler says so (error 83).
#include <string>
#include <vector>

#include "app/host_dos.h"
#include "app/program.h"
#include "dos/command_line.h"
#include "dos/dos_calls.h"
#include "dos/file_layer.h"
#include "dos/runtime.h"

namespace {

unsigned FaultAt = 0;
unsigned Requests = 0;
int CriticalFunction = -1;  // AH of the request that meets a critical error
std::uint16_t CriticalCode = 0;

void Note(std::uint16_t ax) {
  char text[16] = "00 0000\r\n";
  text[0] = static_cast<char>('0' + Requests / 10 % 10);
  text[1] = static_cast<char>('0' + Requests % 10);
  constexpr char Hex[] = "0123456789ABCDEF";
  for (int k = 0; k < 4; ++k) text[3 + k] = Hex[(ax >> (12 - 4 * k)) & 15];
  dos::Registers r = dos::DosCall(0x3C, 0, 0, 0, dos::OffsetOf("POWER.TXT"));
  if (r.Carry) return;
  const std::uint16_t handle = r.AX;
  dos::DosCall(0x40, 0, handle, 9, dos::OffsetOf(text));
  dos::DosCall(0x3E, 0, handle);
}

// A run that the power loss did not reach tells, in MEMORY.TXT, how much of the heap and the
// stack it used and how much of each there is: heap used, heap, stack used, stack, in bytes.
void WriteMemory() {
  char text[40];
  std::size_t length = 0;
  for (std::size_t figure : {dos::runtime::HeapHighWater(), dos::runtime::HeapBytes(),
                             dos::runtime::StackBytesUsed(), dos::runtime::StackBytes()}) {
    char digits[8];
    int count = 0;
    do digits[count++] = static_cast<char>('0' + figure % 10);
    while ((figure /= 10) != 0);
    while (count > 0) text[length++] = digits[--count];
    text[length++] = ' ';
  }
  text[length++] = '\r';
  text[length++] = '\n';
  dos::Registers r = dos::DosCall(0x3C, 0, 0, 0, dos::OffsetOf("MEMORY.TXT"));
  if (r.Carry) return;
  dos::DosCall(0x40, 0, r.AX, static_cast<std::uint16_t>(length), dos::OffsetOf(text));
  dos::DosCall(0x3E, 0, r.AX);
}

int Hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

void Request(dos::Registers& registers) {
  if (dos::High(registers.AX) == CriticalFunction) {
    CriticalFunction = -1;
    const std::uint16_t code = CriticalCode;
    asm volatile("int $0x24" : : "D"(code), "a"(0x0000) : "memory", "cc");
    registers.AX = 83;  // fail on INT 24h
    registers.Carry = true;
    return;
  }
  if (++Requests == FaultAt) {
    Note(registers.AX);
    dos::GiveBackMachine();
    dos::Terminate(200);
  }
  dos::Dos(registers);
}

}  // namespace

extern "C" void TolvGiveBack() { dos::GiveBackMachine(); }

extern "C" int TolvDosMain() {
  std::vector<std::string> words = dos::CommandWords();
  if (!words.empty() && words[0].rfind("/FAULT=", 0) == 0) {
    for (std::size_t k = 7; k < words[0].size(); ++k)
      FaultAt = FaultAt * 10 + static_cast<unsigned>(words[0][k] - '0');
    words.erase(words.begin());
  } else if (!words.empty() && words[0].rfind("/CRITICAL=", 0) == 0 && words[0].size() == 15) {
    CriticalFunction = Hex(words[0][10]) * 16 + Hex(words[0][11]);
    CriticalCode = static_cast<std::uint16_t>(Hex(words[0][13]));
    words.erase(words.begin());
  }
  // The run and its answers as TOLV_UP.EXE has them, through a file layer of its own calls.
  static constexpr dos::FileCalls Faulting{Request};
  const int code = app::RunProgram(words, app::DosHost, dos::Layer(Faulting));
  WriteMemory();
  return code;
}
