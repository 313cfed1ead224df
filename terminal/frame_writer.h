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
using ShownRow = std::array<ShownCell, console::Columns>;

// Where the terminal's cursor stands and the pen it draws with, and its size: what a trial of a
// scroll follows as it prices rows, without the cells.
struct PrintHead {
  bool PenKnown = false;
  Pen Current;
  int CursorRow = -1, CursorColumn = -1;               // -1: not known
  int Lines = console::Rows, Cols = console::Columns;  // the terminal's size
};

// The rows 0, 1, ... in order.
constexpr std::array<std::uint8_t, console::Rows> RowsInOrder() {
  std::array<std::uint8_t, console::Rows> order{};
  for (int r = 0; r < console::Rows; ++r) order[r] = static_cast<std::uint8_t>(r);
  return order;
}

// What the terminal shows now. Each row of it names its cells among Slots, so that a scroll
// moves rows by their names.
struct ShownScreen {
  std::array<ShownRow, console::Rows> Slots{};
  std::array<std::uint8_t, console::Rows> Order = RowsInOrder();
  ShownRow& Row(int r) { return Slots[Order[r]]; }
  const ShownRow& Row(int r) const { return Slots[Order[r]]; }
  PrintHead Head;
  int CursorVisible = -1;  // 1 shown, 0 hidden, -1 not known
  bool Cleared = false;    // the screen was cleared since it was last forgotten
};

// Each row's cells as one number a cell (a look: equal for cells that look alike), kept from
// frame to frame so that only rows that changed are looked at again. A frame's row keeps the
// cells it was worked out from and their runs of one glyph; the rows of the frame and of the
// terminal each name an entry of their pool (-1: none), so that a scroll moves no looks. Entries
// of either pool that look alike have the same kind, found once when an entry is worked out
// (0: not worked out since the looks were last forgotten).
using RowLooks = std::array<std::uint32_t, console::Columns>;
struct FrameRowLooks {
  std::array<console::Cell, console::Columns> Cells{};
  RowLooks Looks{};
  // The last column of each cell's run of one glyph.
  std::array<std::uint8_t, console::Columns> RunEnd{};
};
struct ShownRowLooks {
  RowLooks Looks{};
};
// A row priced in a trial: by a number made of what the terminal showed in it, what the frame
// wants there, the row, and where the cursor and the pen stood (0: none kept); what it cost and
// where it left them, or (not Whole) the least it costs, where the trial gave up on it. A frame's
// trials write many of the rows the frame before's wrote.
struct PricedRow {
  std::uint64_t Key = 0;
  std::int16_t Price = 0;
  bool Whole = true;
  bool PenKnown = false;
  Pen Current;
  std::int16_t CursorRow = -1, CursorColumn = -1;
};
// The least bytes that mending one row into another can cost, kept by a number made of the two
// rows' looks (0: none kept).
struct LeastRow {
  std::uint64_t Key = 0;
  int Least = 0;
};
// The entries kept of each side: a row of this frame's or of the one before's.
constexpr std::size_t PoolRows = std::size_t{2} * console::Rows;
struct KeptLooks {
  std::array<FrameRowLooks, PoolRows> FramePool{};
  std::array<ShownRowLooks, PoolRows> ShownPool{};
  std::array<std::int8_t, console::Rows> Frame{}, Shown{};
  // Each entry's kind, the number of its looks (of a terminal's row, 0 where a cell is not
  // known) and of its cells (of a terminal's row, pens and all), the frame's entries first, then
  // the terminal's: kept apart from the entries, in a few lines that a frame reads.
  std::array<std::uint64_t, 2 * PoolRows> Kinds{}, KindHashes{}, CellHashes{};
  std::uint64_t LastKind = 0;  // the kind given last
  std::array<PricedRow, 1024> Priced{};
  std::array<LeastRow, 512> Leasts{};
};

struct FrameWriter {
  TerminalProfile Profile;
  ShownScreen Shown;
  KeptLooks Looks;
};

// Sets `writer` up from the loaded terminfo entry: glyphs in the terminal's encoding or ASCII
// stand-ins, colours as the entry offers them. The terminal is taken to show anything.
void SetUpWriter(FrameWriter& writer, const console::OutsideEncoding& encoding,
                 bool lineFeedReturns);

// The terminal may show anything now (after a stop, a resize): the next frame clears it.
void ForgetShown(FrameWriter& writer);
// What the writer keeps from frame to frame only to work faster (the looks of rows, the rows and
// motions priced) is dropped and worked out again; what the terminal shows is kept. A frame's
// bytes are the same either way.
void ForgetKept(FrameWriter& writer);
// The terminal's size changed.
void ResizeWriter(FrameWriter& writer, int lines, int columns);

// The bytes that bring the terminal from what it shows to `screen`; the writer then takes the
// terminal to show `screen`. Where `price` is given, it receives what the writer reckoned the
// line would carry for them when it chose them.
std::string WriteFrame(FrameWriter& writer, const console::Screen& screen, int* price = nullptr);

}  // namespace terminal
