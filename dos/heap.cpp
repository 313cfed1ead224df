// The heap: operator new and delete over one fixed arena that exe.ld places between the zeroed
// data and the stack, and the figures of how much of the heap and the stack a run used.
#include <cstddef>
#include <cstdint>
#include <new>

#include "dos/runtime.h"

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

}  // namespace dos::runtime

void* operator new(std::size_t size) { return dos::runtime::Allocate(size); }
void* operator new[](std::size_t size) { return dos::runtime::Allocate(size); }
void operator delete(void* block) noexcept { dos::runtime::Release(block); }
void operator delete[](void* block) noexcept { dos::runtime::Release(block); }
void operator delete(void* block, std::size_t) noexcept { dos::runtime::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { dos::runtime::Release(block); }
