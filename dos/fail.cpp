// The program's own faults, told and ended: an internal error (out of memory, a length error, a
// call through a null pointer, a pure virtual call, what the library's headers would throw), and
// too little memory for the program to start.
#include <cstdint>

#include "dos/dos_calls.h"
#include "dos/runtime.h"

namespace dos::runtime {

[[noreturn]] void Fail(const char* what) {
  TolvGiveBack();
  WriteStandard(2, "tolv_up: internal error: ");
  WriteStandard(2, what);
  WriteStandard(2, "\r\n");
  dos::Terminate(3);
}

// Where exe.ld ends the program's memory, counted in paragraphs from the PSP (a symbol's value).
extern "C" char __program_paragraphs[];

// Too little memory for the program, told before anything of it has run: on the start-up stack,
// with no zeroed data yet. `paragraphs` is what DOS gave, from the PSP on.
extern "C" [[noreturn]] void TolvNoMemory(std::uint16_t paragraphs) {
  auto kib = [](unsigned value, char* end) {
    do *--end = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0);
    return end;
  };
  char needed[6] = {}, there[6] = {};
  const unsigned need = OffsetOf(__program_paragraphs);
  WriteStandard(2, "tolv_up: not enough memory: ");
  WriteStandard(2, kib((need + 63) / 64, needed + 5));
  WriteStandard(2, " KB needed, ");
  WriteStandard(2, kib(paragraphs / 64, there + 5));
  WriteStandard(2, " KB free\r\n");
  Terminate(1);
}

// A call through a null function pointer, which lands at offset 0 of the code segment.
extern "C" [[noreturn]] void TolvNullCall() { Fail("call through a null pointer"); }

}  // namespace dos::runtime

extern "C" void __cxa_pure_virtual() { dos::runtime::Fail("pure virtual call"); }

// What the library's headers call where a hosted build would throw: a fault of the program
// itself, told and ended.
namespace std {
void __throw_bad_alloc() { dos::runtime::Fail("out of memory"); }
void __throw_length_error(const char*) { dos::runtime::Fail("length error"); }
void __throw_logic_error(const char*) { dos::runtime::Fail("logic error"); }
void __throw_out_of_range(const char*) { dos::runtime::Fail("out of range"); }
void __throw_out_of_range_fmt(const char*, ...) { dos::runtime::Fail("out of range"); }
void __throw_bad_array_new_length() { dos::runtime::Fail("bad array length"); }
void __throw_invalid_argument(const char*) { dos::runtime::Fail("invalid argument"); }
void __throw_bad_function_call() { dos::runtime::Fail("bad function call"); }
}  // namespace std
