// The terminal device: the console's screen shown on a terminal emulator (locally or over SSH,
// inside tmux or screen) by a frame writer over terminfo, with keys read in raw mode or the reply
// from a pipe or a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/console.h"
#include "terminal/terminal_profile.h"

namespace terminal {

// The device for a run whose standard output is a terminal; nullptr when it is none, or the
// terminal's type is unknown or cannot address the cursor. The keys come from standard input:
// a terminal's in raw mode, a pipe's or a file's as the reply the stream device reads (a script's
// `printf '\n' | tolv_up` at a terminal), the terminal's own modes then left as found.
//
// What the operator sees: the 80 x 25 screen at the top left of the terminal's alternate screen
// (of the main screen where the terminal has none), in the PC's colours and glyphs; each scroll
// is a frame of its own, paced at the PC display's 70 Hz; the tone is the terminal's bell. At the
// end the alternate screen is left, so the operator's own screen and cursor come back, and the
// text the program wrote after its last screen-addressed operation (the farewell, or "^C") is
// printed below the operator's cursor in the terminal's default colours.
std::unique_ptr<console::Device> OpenTerminalDevice();

// The bytes of the way out, the one string every path that gives the terminal back sends (the
// normal end, a crash, a stop): default attributes and colours, no scroll region, automatic
// margins on, the cursor shown; then the alternate screen left where `altScreen`, else the cursor
// put at (row, column) (0-based, clamped to a terminal of `lines` x `columns`), or a line end
// where `row` is -1. From the loaded entry, whose capabilities `profile` holds.
std::string LeaveBytes(const TerminalProfile& profile, bool altScreen, int lines, int columns,
                       int row = -1, int column = -1);

}  // namespace terminal
