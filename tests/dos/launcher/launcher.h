// What the launcher's files share: the script and its steps, the screens it keeps, and what the
// program is started with (resident stand-ins: memory taken, the deep hooks).
#pragma once

#include <cstddef>
#include <cstdint>

namespace launch {

[[noreturn]] void Quit(const char* why);

// The script, read whole from the file `name`.
void ReadScript(const char* name);
// Runs the script's steps until a `wait` (taken when `atWait`) or the end; false when the script
// had no step left.
bool RunSteps(bool atWait);
// True once the program waited for a key after the script's last step (and got a Ctrl-Break).
bool ScriptRanOut();

// The screen and the cursor kept for the output, at most MaxDumps times and once after the end.
constexpr std::size_t DumpBytes = 4006;
constexpr int MaxDumps = 4;
void Dump();
// The screen after the end kept, and the output so far: the kept screens one after another, with
// room after them for the bytes that end the output (`room` bytes).
std::uint8_t* DumpTheEnd(std::size_t& length, std::size_t& room);

// What the steps before the program asked for.
bool DeepHooksWanted();
unsigned FreeKiBWanted();  // 0: all there is

// Takes all the free memory but `kib` KiB (the largest block, less that and its header); the
// block's segment, or 0 when `kib` is 0. The block is given back by GiveBackMemory.
std::uint16_t LeaveFreeMemory(unsigned kib);
void GiveBackMemory(std::uint16_t segment);
// The deep hooks of INT 10h, 16h and 21h in, and out again.
void InstallDeepHooks();
void RemoveDeepHooks();

}  // namespace launch
