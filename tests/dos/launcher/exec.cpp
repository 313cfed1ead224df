// The command tail of a DOS tool in words, and DOS's EXEC (4B00h) of a program.
#include "tests/dos/launcher/exec.h"

#include <cstddef>
#include <cstdint>

#include "dos/dos_calls.h"

namespace launch {
namespace {

// EXEC's parameter block.
struct ExecBlock {
  std::uint16_t Environment = 0;  // 0: a copy of ours
  std::uint16_t TailOffset = 0, TailSegment = 0;
  std::uint16_t Fcb1Offset = 0x5C, Fcb1Segment = 0;
  std::uint16_t Fcb2Offset = 0x6C, Fcb2Segment = 0;
};

char Tail[130];         // our own command tail, its words ended by NULs
char ProgramTail[130];  // the program's: its length, a blank and the arguments, a CR

}  // namespace

bool TailWords(int count, char** words, char*& rest) {
  const std::uint16_t psp = dos::PspSegment();
  const std::size_t length = dos::PeekByte(psp, 0x80);
  for (std::size_t k = 0; k < length && k < 127; ++k)
    Tail[k] = static_cast<char>(dos::PeekByte(psp, static_cast<std::uint16_t>(0x81 + k)));
  Tail[length < 127 ? length : 127] = '\0';
  char* at = Tail;
  for (int w = 0; w < count; ++w) {
    while (*at == ' ') ++at;
    if (*at == '\0') return false;
    words[w] = at;
    while (*at != ' ' && *at != '\0') ++at;
    if (*at != '\0') *at++ = '\0';
  }
  while (*at == ' ') ++at;
  rest = at;
  return true;
}

// SS and SP are kept across EXEC in the code segment, as DOS 2 loses them.
int Exec(const char* program, const char* arguments) {
  std::size_t length = 0;
  while (arguments[length] != '\0' && length < 125) ++length;
  ProgramTail[0] = static_cast<char>(length + (length != 0 ? 1 : 0));
  std::size_t t = 1;
  if (length != 0) ProgramTail[t++] = ' ';
  for (std::size_t k = 0; k < length; ++k) ProgramTail[t++] = arguments[k];
  ProgramTail[t] = '\r';
  ExecBlock block;
  block.TailOffset = dos::OffsetOf(ProgramTail);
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

}  // namespace launch
