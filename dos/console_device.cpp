// The DOS console device: the display read once at the start (02h and 08h, cell by cell), then
// each frame brought there by writing only the cells that differ from what it shows, in the rows
// that the console says changed, after moving the rows with the BIOS's own scroll where the whole
// screen moved; keys through INT 16h and the BIOS's buffer, or from standard input through the
// stream device's rules; the speaker on the timer.
#include "dos/console_device.h"

#include <algorithm>

#include "dos/dos_calls.h"
#include "dos/platform.h"
#include "dos/stream_port.h"

namespace dos {

using console::Cell;
using console::Columns;
using console::Device;
using console::EndKind;
using console::FrameChanges;
using console::Key;
using console::KeyKind;
using console::Rows;
using console::RunEnd;
using console::Screen;

namespace {

// The BIOS keyboard buffer: head and tail offsets in the BIOS data area, and its bounds.
constexpr std::uint16_t BufferHead = 0x1A, BufferTail = 0x1C;
constexpr std::uint16_t BufferStart = 0x80, BufferEnd = 0x82;

// Every key typed ahead dropped.
void DropTypedAhead() {
  DisableInterrupts();
  PokeWord(BiosData, BufferHead, PeekWord(BiosData, BufferTail));
  EnableInterrupts();
}

// A Ctrl-C (03h) or a Ctrl-Break (the BIOS puts 0000h) among the keys typed ahead.
bool BreakTypedAhead() {
  const std::uint16_t start = PeekWord(BiosData, BufferStart);
  const std::uint16_t end = PeekWord(BiosData, BufferEnd);
  std::uint16_t at = PeekWord(BiosData, BufferHead);
  const std::uint16_t tail = PeekWord(BiosData, BufferTail);
  // A buffer whose bounds the BIOS does not keep (the oldest PCs) is the usual 1Eh to 3Eh.
  const bool bounded = start < end && start >= 0x1E;
  const std::uint16_t first = bounded ? start : 0x1E, last = bounded ? end : 0x3E;
  for (int guard = 0; at != tail && guard < 64; ++guard) {
    const std::uint16_t key = PeekWord(BiosData, at);
    if (key == 0 || Low(key) == 0x03) return true;
    at = static_cast<std::uint16_t>(at + 2);
    if (at >= last) at = first;
  }
  return false;
}

}  // namespace

ConsoleDevice::ConsoleDevice(DisplayMode mode) : Display(mode) {}

void ConsoleDevice::ReadRepliesFrom(const console::StreamPort& port) {
  Replies = std::make_unique<console::StreamReply>(port);
}

// The model's rows and columns that the display shows.
int ConsoleDevice::ShownRows() const { return std::min<int>(Display.Rows, Rows); }
int ConsoleDevice::ShownColumns() const { return std::min<int>(Display.Columns, Columns); }

// The model takes the display's top-left cells and its cursor, which on a taller display may
// stand below them: the model's cursor is then on its last row.
void ConsoleDevice::LoadScreen(Screen& screen) {
  const Registers cursor = Call(Video, 0x03);
  for (int row = 0; row < ShownRows(); ++row) {
    for (int column = 0; column < ShownColumns(); ++column)
      screen.Cells[row][column] = ReadCell(column, row);
  }
  FoundColumn = Low(cursor.DX);
  FoundRow = High(cursor.DX);
  PlaceCursor(FoundColumn, FoundRow);
  CursorColumn = FoundColumn;
  CursorRow = FoundRow;
  ShapeStart = High(cursor.CX);
  ShapeEnd = Low(cursor.CX);
  LoadedColumn = std::min(FoundColumn, Columns - 1) + 1;
  LoadedRow = std::min(FoundRow, Rows - 1) + 1;
  screen.CursorColumn = LoadedColumn;
  screen.CursorRow = LoadedRow;
  screen.ShapeStart = ShapeStart;
  screen.ShapeEnd = ShapeEnd;
  // A display just switched to text mode shows blanks, which is what `screen` holds too.
  for (int row = 0; row < Rows; ++row) Shown[row] = screen.Cells[row];
}

// The shown rows moved as the model's moved, through the BIOS's own scroll (06h or 07h): one
// request instead of a write of every row. The rows it frees are blank in the attribute that the
// first of them ends with, so that a row of blanks needs no write at all.
void ConsoleDevice::MoveShown(const Screen& screen, int moved) {
  const int rows = ShownRows();
  const int lines = moved < 0 ? -moved : moved;
  const int freed = moved < 0 ? rows - lines : 0;
  const Cell blank{' ', screen.Cells[freed][ShownColumns() - 1].Attribute};
  ScrollRows(moved < 0, lines, blank.Attribute, rows - 1, ShownColumns() - 1);
  if (moved < 0) {
    std::copy(Shown.begin() + lines, Shown.begin() + rows, Shown.begin());
  } else {
    std::copy_backward(Shown.begin(), Shown.begin() + rows - lines, Shown.begin() + rows);
  }
  for (int r = freed; r < freed + lines; ++r) Shown[r].fill(blank);
}

// The cells that differ from what the display shows, in the rows that `changes` names, from the
// first that differs to the last, then the cursor and its shape where they changed. The cursor is
// hidden while cells are written at it (09h).
void ConsoleDevice::DrawRows(const Screen& screen, const FrameChanges& changes) {
  const int columns = ShownColumns();
  bool hidden = false, moved = false;
  for (int row = 0; row < ShownRows(); ++row) {
    if (!changes.RowChanged(row)) continue;
    const Cell* now = screen.Cells[row].data();
    Cell* shown = Shown[row].data();
    int first = 0, last = columns - 1;
    while (first < columns && now[first] == shown[first]) ++first;
    if (first == columns) continue;
    while (now[last] == shown[last]) --last;
    if (!Display.WritesStrings && !hidden) {
      SetCursorShape(0x20, 0x00);
      hidden = true;
    }
    moved = WriteCells(Display, first, row, now + first, last - first + 1) || moved;
    std::copy(now + first, now + last + 1, shown + first);
  }
  const int column = screen.CursorColumn - 1, row = screen.CursorRow - 1;
  if (moved || column != CursorColumn || row != CursorRow) {
    PlaceCursor(column, row);
    CursorColumn = column;
    CursorRow = row;
  }
  if (hidden || screen.ShapeStart != ShapeStart || screen.ShapeEnd != ShapeEnd) {
    SetCursorShape(screen.ShapeStart, screen.ShapeEnd);
    ShapeStart = screen.ShapeStart;
    ShapeEnd = screen.ShapeEnd;
  }
}

void ConsoleDevice::DrawChanges(const Screen& screen, const FrameChanges& changes) {
  if (changes.Moved != 0) MoveShown(screen, changes.Moved);
  DrawRows(screen, changes);
}

void ConsoleDevice::Draw(const Screen& screen) { DrawRows(screen, FrameChanges{}); }

// Waits for a key with the processor halted between interrupts; Ctrl-Break's 0000h and a break
// that only the flag tells of are both Break. A reply from standard input is read as a stream.
Key ConsoleDevice::ReadKey() {
  if (Replies != nullptr) return Replies->ReadKey();
  for (;;) {
    if (TakeBreakFlag()) {
      DropTypedAhead();
      return Key{KeyKind::Break, 0};
    }
    Registers peek;
    peek.AX = 0x0100;
    Keyboard(peek);
    if (!peek.Zero) break;
    asm volatile("sti\n\thlt" ::: "memory");
  }
  Registers read;
  read.AX = 0x0000;
  Keyboard(read);
  if (read.AX == 0) {
    TakeBreakFlag();
    DropTypedAhead();
    return Key{KeyKind::Break, 0};
  }
  if (Low(read.AX) == 0) return Key{KeyKind::Extended, 0};
  return Key{KeyKind::Byte, Low(read.AX)};
}

// Ctrl-Break, and Ctrl-C typed ahead, come from the keyboard wherever the reply comes from.
bool ConsoleDevice::TakeBreak() {
  const bool flagged = TakeBreakFlag();
  if (!flagged && !BreakTypedAhead()) return false;
  DropTypedAhead();
  return true;
}

// Timer channel 2 in square-wave mode at 1193181 / hz, its gate and the speaker opened.
void ConsoleDevice::Tone(unsigned hz) {
  if (hz == 0) {
    OutPort(0x61, InPort(0x61) & 0xFC);
    return;
  }
  const unsigned long divisor = 1193181UL / hz;
  const std::uint16_t count = divisor > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(divisor);
  OutPort(0x43, 0xB6);
  OutPort(0x42, Low(count));
  OutPort(0x42, High(count));
  OutPort(0x61, InPort(0x61) | 0x03);
}

// The BIOS's own beep: the teletype service sounds a BEL without writing a cell.
void ConsoleDevice::Bell() { Call(Video, 0x0E, 0x07); }

// The last frame is what the operator keeps: the screen given back (or "^C"), the cursor below.
// On a display taller than the model, the farewell goes where the operator's cursor really stood,
// which may be below row 25, with the whole display scrolling at its last row. A reply read from
// a file leaves the file's position just past its line.
void ConsoleDevice::Finish(const Screen& screen, const RunEnd& end, std::string_view trailing,
                           const Screen& before) {
  Tone(0);
  const bool atOperatorsCursor =
      before.CursorColumn == LoadedColumn && before.CursorRow == LoadedRow;
  if (end.Kind == EndKind::Normal && Display.Rows > Rows && !trailing.empty() &&
      atOperatorsCursor) {
    Draw(before);
    int column = std::min<int>(FoundColumn, Display.Columns - 1) + 1, row = FoundRow + 1;
    LayOutOnDisplay(Display, column, row, trailing, screen.TextAttribute);
  } else {
    Draw(screen);
  }
  if (Replies != nullptr) Replies->Finish();
}

std::unique_ptr<Device> OpenConsoleDevice() {
  auto device = std::make_unique<ConsoleDevice>(PrepareDisplay());
  if (!InputIsConsole()) device->ReadRepliesFrom(StandardInputPort());
  return device;
}

}  // namespace dos
