// The frame writer: what the terminal shows (cells, cursor, the pen last sent) apart from the
// terminal's constant profile, and the bytes that bring it to the next frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "terminal/terminal_profile.h"

namespace terminal {

// One cell as the terminal shows it.
struct ShownCell {
  bool Known = false;        // false: the terminal may show anything there
  std::uint8_t Glyph = ' ';  // the first byte of the PC's set drawn with this cell's glyph
  Pen Look;
};

// What the terminal shows now: all that a trial of a scroll copies.
struct ShownScreen {
  std::array<std::array<ShownCell, console::Columns>, console::Rows> Cells{};
  bool PenKnown = false;
  Pen Current;
  int CursorRow = -1, CursorColumn = -1;  // -1: not known
  int CursorVisible = -1;                 // 1 shown, 0 hidden, -1 not known
  bool Cleared = false;                   // the screen was cleared since it was last forgotten
  int Lines = console::Rows, Cols = console::Columns;  // the terminal's size
};

struct FrameWriter {
  TerminalProfile Profile;
  ShownScreen Shown;
};

// Sets `writer` up from the loaded terminfo entry: glyphs in the terminal's encoding or ASCII
// stand-ins, colours as the entry offers them. The terminal is taken to show anything.
void SetUpWriter(FrameWriter& writer, const console::OutsideEncoding& encoding,
                 bool lineFeedReturns);

// The terminal may show anything now (after a stop, a resize): the next frame clears it.
void ForgetShown(FrameWriter& writer);
// The terminal's size changed.
void ResizeWriter(FrameWriter& writer, int lines, int columns);

// The bytes that bring the terminal from what it shows to `screen`; the writer then takes the
// terminal to show `screen`.
std::string WriteFrame(FrameWriter& writer, const console::Screen& screen);

}  // namespace terminal
