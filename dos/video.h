// The text display through the video BIOS (INT 10h) on page 0: what the display is, cells read
// and written with as few requests as the BIOS allows, its scrolls, the cursor, and text laid out
// on all of the display's rows as the console lays it out on its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace dos {

// What the display was when the run began, and what the program does with it.
struct DisplayMode {
  std::uint8_t Mode = 3;       // video mode (INT 10h AH=0Fh)
  std::uint8_t Columns = 80;   // columns the display shows
  std::uint8_t Rows = 25;      // rows the display shows (more than 25 on EGA and VGA in 43 or 50)
  bool Switched = false;       // not a text mode: switched to the 80 x 25 colour text mode 3
  bool WritesStrings = false;  // the BIOS writes a row of cells in one request (13h)
};

// Reads the display's mode and, where it is no text mode (0 to 3 or 7), sets mode 3; and whether
// the BIOS has the write-string request.
DisplayMode PrepareDisplay();

// The cursor to column, row (from 0); its shape (first and last scan line, as 01h takes them).
void PlaceCursor(int column, int row);
void SetCursorShape(std::uint8_t start, std::uint8_t end);
// The cell at column, row (from 0), read through 02h and 08h: the cursor stands there after.
console::Cell ReadCell(int column, int row);

// `count` cells of row `row` from `column` on (from 0, all on that row): through 13h where the
// display has it, but for the bytes it takes as controls and the display's last cell, where it
// would scroll; else, and for those, as runs of equal cells through 09h. True when that moved the
// cursor (09h writes at the cursor).
bool WriteCells(const DisplayMode& display, int column, int row, const console::Cell* cells,
                int count);

// The display's rows 0 to `lastRow` and columns 0 to `lastColumn` moved up (06h) or down (07h)
// `lines` rows, the rows freed blank in `fill`.
void ScrollRows(bool up, int lines, std::uint8_t fill, int lastRow, int lastColumn);

// `text` laid out on the whole display from column, row (from 1) as the console lays out text
// (glyphs in `attribute`, a line end past the last row scrolling every row up); column and row
// are where the cursor ends, and the cursor is put there.
void LayOutOnDisplay(const DisplayMode& display, int& column, int& row, std::string_view text,
                     std::uint8_t attribute);

}  // namespace dos
