// The little a C++ program needs from a runtime when there is no C library: the memory functions
// the compiler emits, operator new and delete over a fixed arena, 64-bit division, and the hooks
// that the standard library's headers still name in a build without exceptions.
#include <cstddef>
#include <cstdint>
#include <new>

#include "dos/dos_calls.h"
#include "dos/runtime.h"

extern "C" {

void* memcpy(void* to, const void* from, std::size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (count-- > 0) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s) {
    while (count-- > 0) *d++ = *s++;
  } else {
    while (count-- > 0) d[count] = s[count];
  }
  return to;
}

void* memset(void* to, int byte, std::size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  while (count-- > 0) *d++ = static_cast<unsigned char>(byte);
  return to;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; count > 0; --count, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* from, int byte, std::size_t count) {
  const auto* s = static_cast<const unsigned char*>(from);
  for (; count > 0; --count, ++s) {
    if (*s == static_cast<unsigned char>(byte)) return const_cast<unsigned char*>(s);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// The program ends through DOS and runs no static destructors: nothing is registered.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle = nullptr;
void __cxa_pure_virtual() { dos::runtime::Fail("pure virtual call"); }

// 64-bit division, shift and subtract: libgcc's helpers are 32-bit code, which a 16-bit
// program cannot call.
std::uint64_t __udivmoddi4(std::uint64_t n, std::uint64_t d, std::uint64_t* rem) {
  std::uint64_t q = 0, r = 0;
  if (d == 0) dos::runtime::Fail("division by zero");
  for (int bit = 63; bit >= 0; --bit) {
    r = r << 1 | ((n >> bit) & 1);
    if (r >= d) {
      r -= d;
      q |= std::uint64_t{1} << bit;
    }
  }
  if (rem != nullptr) *rem = r;
  return q;
}
std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) { return __udivmoddi4(n, d, nullptr); }
std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
  std::uint64_t r;
  __udivmoddi4(n, d, &r);
  return r;
}
std::int64_t __divmoddi4(std::int64_t n, std::int64_t d, std::int64_t* rem) {
  const bool negativeN = n < 0, negativeD = d < 0;
  const std::uint64_t un = negativeN ? 0 - static_cast<std::uint64_t>(n) : n;
  const std::uint64_t ud = negativeD ? 0 - static_cast<std::uint64_t>(d) : d;
  std::uint64_t ur;
  std::uint64_t uq = __udivmoddi4(un, ud, &ur);
  if (rem != nullptr) *rem = static_cast<std::int64_t>(negativeN ? 0 - ur : ur);
  return static_cast<std::int64_t>(negativeN != negativeD ? 0 - uq : uq);
}
std::int64_t __divdi3(std::int64_t n, std::int64_t d) { return __divmoddi4(n, d, nullptr); }
std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
  std::int64_t r;
  __divmoddi4(n, d, &r);
  return r;
}

}  // extern "C"

namespace dos::runtime {
namespace {}  // namespace
}  // namespace dos::runtime

// Where exe.ld puts the heap and the stack.
extern "C" unsigned char __heap_start[];
extern "C" unsigned char __stack_bottom[];
extern "C" unsigned char __stack_top[];

namespace dos::runtime {
namespace {

// The heap: one fixed arena between the zeroed data and the stack, first fit, neighbours joined
// again when freed. Each block starts with a header word: its size in bytes (header included,
// even), bit 0 set while in use.
unsigned char* const Arena = __heap_start;
const std::size_t ArenaBytes = static_cast<std::size_t>(__stack_bottom - __heap_start);
bool ArenaReady = false;
std::size_t ArenaHigh = 0;  // the most bytes ever in use, for the memory figure

std::uint16_t& HeaderAt(std::size_t at) { return *reinterpret_cast<std::uint16_t*>(Arena + at); }

constexpr std::size_t HeaderBytes = 4;  // a word of size and a word of padding, for alignment
// Blocks are aligned to 4 (the arena, the header and every size are), which is what the compiler
// is told that new gives (-faligned-new=4); a type that needs more is an aligned new, which the
// link would not find.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ == HeaderBytes);

void* Allocate(std::size_t size) {
  if (!ArenaReady) {
    HeaderAt(0) = ArenaBytes;
    ArenaReady = true;
  }
  const std::size_t need = (size + HeaderBytes + 3) & ~std::size_t{3};
  for (std::size_t at = 0; at < ArenaBytes;) {
    std::size_t length = HeaderAt(at) & ~1u;
    if ((HeaderAt(at) & 1) == 0) {
      // Join the free blocks that follow.
      while (at + length < ArenaBytes && (HeaderAt(at + length) & 1) == 0)
        length += HeaderAt(at + length);
      HeaderAt(at) = static_cast<std::uint16_t>(length);
      if (length >= need) {
        if (length - need >= HeaderBytes + 4) {
          HeaderAt(at + need) = static_cast<std::uint16_t>(length - need);
          length = need;
        }
        HeaderAt(at) = static_cast<std::uint16_t>(length | 1);
        std::size_t used = 0;
        for (std::size_t k = 0; k < ArenaBytes; k += HeaderAt(k) & ~1u)
          if (HeaderAt(k) & 1) used = k + (HeaderAt(k) & ~1u);
        if (used > ArenaHigh) ArenaHigh = used;
        return Arena + at + HeaderBytes;
      }
    }
    at += length;
  }
  Fail("out of memory");
}

void Release(void* block) {
  if (block == nullptr) return;
  const std::size_t at = static_cast<unsigned char*>(block) - Arena - HeaderBytes;
  HeaderAt(at) = static_cast<std::uint16_t>(HeaderAt(at) & ~1u);
}

}  // namespace

std::size_t HeapHighWater() { return ArenaHigh; }

std::size_t StackBytesUsed() {
  const unsigned char* at = __stack_bottom;
  while (at < __stack_top && *at == 0x5A) ++at;
  return static_cast<std::size_t>(__stack_top - at);
}

std::size_t StackBytes() { return static_cast<std::size_t>(__stack_top - __stack_bottom); }
std::size_t HeapBytes() { return ArenaBytes; }

[[noreturn]] void Fail(const char* what) {
  if (FailHook != nullptr) FailHook();
  WriteStandard(2, "tolv_up: internal error: ");
  WriteStandard(2, what);
  WriteStandard(2, "\r\n");
  dos::Terminate(3);
}

void (*FailHook)() = nullptr;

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

bool WriteStandard(std::uint16_t handle, const char* text) {
  return WriteStandard(handle, text, strlen(text));
}

bool WriteStandard(std::uint16_t handle, const char* text, std::size_t length) {
  Registers r;
  r.AX = 0x4000;
  r.BX = handle;
  r.CX = static_cast<std::uint16_t>(length);
  r.DX = OffsetOf(text);
  Dos(r);
  return !r.Carry && r.AX == length;
}

}  // namespace dos::runtime

void* operator new(std::size_t size) { return dos::runtime::Allocate(size); }
void* operator new[](std::size_t size) { return dos::runtime::Allocate(size); }
void operator delete(void* block) noexcept { dos::runtime::Release(block); }
void operator delete[](void* block) noexcept { dos::runtime::Release(block); }
void operator delete(void* block, std::size_t) noexcept { dos::runtime::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { dos::runtime::Release(block); }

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
