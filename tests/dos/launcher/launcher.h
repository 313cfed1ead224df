// What the launcher's files share: the script and its steps, the screens it keeps, and what the
// program is started with (resident stand-ins: memory taken, the deep hooks).
#pragma once

#include <cstddef>
#include <cstdint>

namespace launch {

// The most of the program's standard input, where that is a file, that the output keeps of what
// the program left unread.
constexpr std::size_t RestBytes = 64;

[[noreturn]] void Quit(const char* why);

// The script, read whole from the file `name`.
void ReadScript(const char* name);
// Runs the script's steps until a `wait` (taken when `atWait`) or the end; false when the script
// had no step left.
bool RunSteps(bool atWait);
// True once the program waited for a key after the script's last step (and got a Ctrl-Break).
bool ScriptRanOut();
// Ctrl-Break as the BIOS's keyboard handler makes it: INT 1Bh, and 0000h into the buffer.
void Break();

// The clock the program reads is DOS's own from now on, not the launcher's (clock.cpp).
void UseRealClock();
// At the program's first clock read after `changes` changes of its second: Ctrl-Break when
// `breaks`, else the screen kept.
void WatchClock(unsigned changes, bool breaks);

// The screen and the cursor kept for the output, at most MaxDumps times and once after the end:
// MaxRows rows of 80 cells (those the display does not have zero), then the cursor's column and
// row, its first and last scan line, port 61h, the video mode, the display's rows and a zero.
constexpr int MaxRows = 50;
constexpr std::size_t DumpBytes = MaxRows * 160 + 8;
constexpr int MaxDumps = 4;
// Room after the screens for what ends the output: four bytes, the folder, the rest of the input.
constexpr std::size_t OutputEndBytes = 4 + 72 + 2 + RestBytes;
void Dump();
// The rows the display shows: more than 25 on an EGA or VGA with a smaller font.
int DisplayRows();
// The operator's screen: every cell of every row a glyph and a colour, the cursor at column, row.
void Fill(unsigned column, unsigned row);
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
