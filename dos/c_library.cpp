// The C library's few functions that a C++ program without one still needs: the memory functions
// and strlen, which the compiler emits calls to, libgcc's 64-bit division, and the C++ ABI's
// registry of static destructors. Their own loops must not be turned back into calls of the
// functions they are (CMakeLists.txt says so to the compiler).
#include <cstddef>
#include <cstdint>

#include "dos/runtime.h"

extern "C" {

// The string instructions do a word of four bytes at a time, then the bytes left: the screen's
// rows, which the console and the device copy for every frame, go at a few cycles each. ES is
// DS, as everywhere in the program.
void* memcpy(void* to, const void* from, std::size_t count) {
  void* d = to;
  const void* s = from;
  std::size_t words = count / 4, bytes = count % 4;
  asm volatile("rep movsl\n\tmovl %[bytes], %%ecx\n\trep movsb"
               : "+D"(d), "+S"(s), "+c"(words)
               : [bytes] "r"(bytes)
               : "memory");
  return to;
}

// Downwards from the end where the two overlap with `to` above `from`.
void* memmove(void* to, const void* from, std::size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d <= s || d >= s + count) return memcpy(to, from, count);
  std::size_t words = count / 4, bytes = count % 4;
  unsigned char* top = d + count - 4;
  const unsigned char* topFrom = s + count - 4;
  asm volatile("std\n\trep movsl\n\tcld" : "+D"(top), "+S"(topFrom), "+c"(words) : : "memory");
  unsigned char* low = d + bytes - 1;
  const unsigned char* lowFrom = s + bytes - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(low), "+S"(lowFrom), "+c"(bytes) : : "memory");
  return to;
}

void* memset(void* to, int byte, std::size_t count) {
  void* d = to;
  std::size_t n = count;
  asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(byte) : "memory");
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
