// The machine's own calls for the DOS build: the registers of one BIOS or DOS interrupt and the
// requests that take them, the program's segments, reads and writes of memory outside them (the
// BIOS data area), the I/O ports of the speaker and the display, text to the standard handles,
// and DOS's errors in its own words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scorefile {
struct FailureReason;
}

namespace dos {

// The word registers an interrupt takes and gives back, with the carry and zero flags it returns.
struct Registers {
  std::uint16_t AX = 0, BX = 0, CX = 0, DX = 0, SI = 0, DI = 0;
  bool Carry = false;
  bool Zero = false;
};

inline std::uint8_t High(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }
inline std::uint8_t Low(std::uint16_t word) { return static_cast<std::uint8_t>(word); }
inline std::uint16_t Word(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint16_t>(high << 8 | low);
}

// What a BIOS or a resident program may change besides the registers a call returns is kept
// across every interrupt the program makes: all of EBP (the -m16 code keeps 32-bit values there;
// some video BIOSes lose BP in their scroll services), DS and ES, which the code takes to be its
// data segment, and the direction flag, clear as the code expects it. Every other register is an
// output of the call or given up to it, so the compiler keeps nothing in it across.
#define TOLV_DOS_KEEP "pushl %%ebp\n\tpushw %%ds\n\tpushw %%es\n\t"
#define TOLV_DOS_KEPT "\n\tcld\n\tpopw %%es\n\tpopw %%ds\n\tpopl %%ebp"

// One interrupt with every word register given and taken back.
#define TOLV_DOS_INTERRUPT(name, number)                                                   \
  inline void name(Registers& r) {                                                         \
    asm volatile(TOLV_DOS_KEEP "int $" #number TOLV_DOS_KEPT                               \
                 : "+a"(r.AX), "+b"(r.BX), "+c"(r.CX), "+d"(r.DX), "+S"(r.SI), "+D"(r.DI), \
                   "=@ccc"(r.Carry), "=@ccz"(r.Zero)                                       \
                 :                                                                         \
                 : "memory");                                                              \
  }
TOLV_DOS_INTERRUPT(Video, 0x10)     // INT 10h, the video BIOS
TOLV_DOS_INTERRUPT(Keyboard, 0x16)  // INT 16h, the keyboard BIOS
TOLV_DOS_INTERRUPT(Dos, 0x21)       // INT 21h, DOS
#undef TOLV_DOS_INTERRUPT

// INT 10h with ES:BP at `string` in the data segment (13h, write string), the registers as Video.
inline void VideoString(Registers& r, const void* string) {
  std::uint16_t offset = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(string));
  asm volatile(TOLV_DOS_KEEP
               "movw %%ds, %%bp\n\tmovw %%bp, %%es\n\tmovw %%si, %%bp\n\t"
               "int $0x10" TOLV_DOS_KEPT
               : "+a"(r.AX), "+b"(r.BX), "+c"(r.CX), "+d"(r.DX), "+S"(offset), "+D"(r.DI)
               :
               : "memory", "cc");
}

// A request of `interrupt` with AH = `function` and the rest as given.
inline Registers Call(void (*interrupt)(Registers&), std::uint8_t function, std::uint8_t al = 0,
                      std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0,
                      std::uint16_t di = 0) {
  Registers r;
  r.AX = Word(function, al);
  r.BX = bx;
  r.CX = cx;
  r.DX = dx;
  r.DI = di;
  interrupt(r);
  return r;
}

// A DOS request with AH = `function`.
inline Registers DosCall(std::uint8_t function, std::uint8_t al = 0, std::uint16_t bx = 0,
                         std::uint16_t cx = 0, std::uint16_t dx = 0) {
  return Call(Dos, function, al, bx, cx, dx);
}

// The offset of an object (in the data segment) or a function (in the code segment).
template <typename T>
std::uint16_t OffsetOf(T* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The program's segments: its code (CS), its data (DS = ES = SS: objects, constants, the stack),
// and its PSP (the command tail, the end of the memory DOS gave), which the entry notes.
inline std::uint16_t CodeSegment() {
  std::uint16_t segment;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}
inline std::uint16_t DataSegment() {
  std::uint16_t segment;
  asm volatile("movw %%ds, %0" : "=r"(segment));
  return segment;
}
extern "C" std::uint16_t TolvPspSegment;
inline std::uint16_t PspSegment() { return TolvPspSegment; }

// Memory of another segment, a byte or a word at a time, through ES.
inline std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
               : "=q"(value)
               : "r"(segment), "b"(offset)
               : "memory");
  return value;
}
inline std::uint16_t PeekWord(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovw %%es:(%%bx), %0\n\tpopw %%es"
               : "=r"(value)
               : "r"(segment), "b"(offset)
               : "memory");
  return value;
}
inline void PokeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovw %2, %%es:(%%bx)\n\tpopw %%es"
               :
               : "r"(segment), "b"(offset), "r"(value)
               : "memory");
}

// The BIOS data area's segment.
inline constexpr std::uint16_t BiosData = 0x40;

inline std::uint8_t InPort(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "d"(port));
  return value;
}
inline void OutPort(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "d"(port));
}

inline void DisableInterrupts() { asm volatile("cli" ::: "memory"); }
inline void EnableInterrupts() { asm volatile("sti" ::: "memory"); }

// An interrupt vector: where INT n goes.
struct Vector {
  std::uint16_t Segment = 0, Offset = 0;
};

// DOS's get vector (35h), which returns ES:BX.
inline Vector GetVector(std::uint8_t number) {
  std::uint16_t ax = Word(0x35, number);
  Vector vector;
  asm volatile(TOLV_DOS_KEEP "int $0x21\n\tmovw %%es, %%cx" TOLV_DOS_KEPT
               : "+a"(ax), "=b"(vector.Offset), "=c"(vector.Segment)
               :
               : "edx", "esi", "edi", "memory", "cc");
  return vector;
}

// DOS's set vector (25h), which takes DS:DX.
inline void SetVector(std::uint8_t number, Vector vector) {
  std::uint16_t ax = Word(0x25, number);
  asm volatile(TOLV_DOS_KEEP "movw %%cx, %%ds\n\tint $0x21" TOLV_DOS_KEPT
               : "+a"(ax), "+c"(vector.Segment), "+d"(vector.Offset)
               :
               : "ebx", "esi", "edi", "memory", "cc");
}
#undef TOLV_DOS_KEEP
#undef TOLV_DOS_KEPT

// Writes `text` to DOS handle 1 or 2 as it is; false when it did not all go out.
bool WriteStandard(std::uint16_t handle, const char* text);
bool WriteStandard(std::uint16_t handle, const char* text, std::size_t length);

// The reason for DOS error `code` (as INT 21h returns it, or 59h tells it), in DOS's own words.
void ReasonFromError(scorefile::FailureReason& reason, std::uint16_t code);

// Ends the program with `code` at once, as a DOS program ends.
[[noreturn]] inline void Terminate(std::uint8_t code) {
  asm volatile("int $0x21" : : "a"(Word(0x4C, code)) : "memory");
  __builtin_unreachable();
}

}  // namespace dos
