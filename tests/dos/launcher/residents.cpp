// What stands in for resident programs while the launcher runs the program: memory taken, so that
// the program finds only so much free, and the deep hooks (hooks.S), which take 1 KiB of the
// caller's stack on every INT 10h, 16h and 21h.
#include <cstdint>

#include "dos/dos_calls.h"
#include "tests/dos/launcher/launcher.h"

extern "C" void LaunchDeepVideo();
extern "C" void LaunchDeepKeyboard();
extern "C" void LaunchDeepDos();
// Far pointers as the hooks jump through them: offset, then segment.
extern "C" std::uint16_t LaunchOldDeepVideo[2];
extern "C" std::uint16_t LaunchOldDeepKeyboard[2];
extern "C" std::uint16_t LaunchOldDeepDos[2];

namespace launch {
namespace {

struct Deepened {
  std::uint8_t Number;
  void (*Hook)();
  std::uint16_t* Old;
};
const Deepened DeepHooks[] = {{0x10, LaunchDeepVideo, LaunchOldDeepVideo},
                              {0x16, LaunchDeepKeyboard, LaunchOldDeepKeyboard},
                              {0x21, LaunchDeepDos, LaunchOldDeepDos}};

}  // namespace

std::uint16_t LeaveFreeMemory(unsigned kib) {
  if (kib == 0) return 0;
  const std::uint16_t largest = dos::DosCall(0x48, 0, 0xFFFF).BX;
  const unsigned leave = kib * 64;
  if (largest <= leave + 1) Quit("less memory free than the script leaves");
  const dos::Registers r = dos::DosCall(0x48, 0, static_cast<std::uint16_t>(largest - leave - 1));
  if (r.Carry) Quit("cannot take memory");
  return r.AX;
}

// DOS's free memory (49h), which takes the block's segment in ES.
void GiveBackMemory(std::uint16_t segment) {
  if (segment == 0) return;
  std::uint16_t ax = 0x4900;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tint $0x21\n\tpopw %%es"
               : "+a"(ax)
               : "r"(segment)
               : "memory", "cc");
}

void InstallDeepHooks() {
  for (const Deepened& hook : DeepHooks) {
    const dos::Vector old = dos::GetVector(hook.Number);
    hook.Old[0] = old.Offset;
    hook.Old[1] = old.Segment;
    dos::SetVector(hook.Number, {dos::CodeSegment(), dos::OffsetOf(hook.Hook)});
  }
}

// In the other order, so that each vector goes back to what it was when its hook came.
void RemoveDeepHooks() {
  for (int k = 2; k >= 0; --k)
    dos::SetVector(DeepHooks[k].Number, {DeepHooks[k].Old[1], DeepHooks[k].Old[0]});
}

}  // namespace launch
