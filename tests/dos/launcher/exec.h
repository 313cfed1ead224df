// What the DOS tools that run a program share (LAUNCH.EXE, and the frame benchmark's FRAMES.EXE):
// their own command tail in words, and DOS's EXEC of the program with the rest of it.
#pragma once

namespace launch {

// The first `count` words of our command tail into `words`, and what follows them (the program's
// own arguments, perhaps empty) in `rest`; false when the tail has fewer words.
bool TailWords(int count, char** words, char*& rest);

// Runs `program` (a path) with `arguments` as its command tail and waits for it to end: its exit
// code, or -1 when DOS could not run it.
int Exec(const char* program, const char* arguments);

}  // namespace launch
