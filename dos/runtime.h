// The DOS build's runtime: the error path of the program's own faults, and the figures of the heap
// and the stack.
#pragma once

#include <cstddef>
#include <cstdint>

// What a DOS program gives back before it ends on a fault of its own: each program of the build
// defines it beside its TolvDosMain (TOLV_UP.EXE the vectors, the speaker, the drive and folder).
extern "C" void TolvGiveBack();

namespace dos::runtime {

// A fault of the program itself (out of memory, a length error): TolvGiveBack gives the machine
// back, then the fault is told on standard error and the program ends with 3.
[[noreturn]] void Fail(const char* what);

// The most bytes of the heap ever in use in this run, and the heap's size.
std::size_t HeapHighWater();
std::size_t HeapBytes();
// The deepest the stack has been in this run (start.S marks it), and the stack's size.
std::size_t StackBytesUsed();
std::size_t StackBytes();

}  // namespace dos::runtime
