// The DOS console device: every cell drawn and read through video services 02h, 08h and 09h on
// page 0 (a row at a time where it changed, a scroll through 06h and 07h), the cursor through
// 01h, 02h and 03h, keys through INT 16h and the BIOS's buffer, and the speaker on the timer.
#include "dos/console_device.h"

#include "dos/dos_calls.h"
#include "dos/platform.h"

namespace dos {

using console::Cell;
using console::Columns;
using console::Device;
using console::Key;
using console::KeyKind;
using console::Rows;
using console::RunEnd;
using console::Screen;

namespace {

Registers VideoCall(std::uint8_t function, std::uint8_t al = 0, std::uint16_t bx = 0,
                    std::uint16_t cx = 0, std::uint16_t dx = 0) {
  return Call(Video, function, al, bx, cx, dx);
}

// Cursor to column, row (from 0) on page 0.
void PlaceCursor(int column, int row) {
  VideoCall(0x02, 0, 0, 0, Word(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)));
}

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

DisplayMode PrepareDisplay() {
  DisplayMode display;
  const Registers mode = VideoCall(0x0F);
  display.Mode = Low(mode.AX) & 0x7F;
  if (display.Mode > 3 && display.Mode != 7) {
    VideoCall(0x00, 0x03);
    display.Mode = 3;
    display.Switched = true;
  }
  display.Columns = High(VideoCall(0x0F).AX);
  // EGA and later keep the last row's number at 40:84h; older adapters show 25 rows.
  const std::uint8_t lastRow = PeekByte(BiosData, 0x84);
  display.Rows = lastRow >= 24 && lastRow < 60 ? static_cast<std::uint8_t>(lastRow + 1) : 25;
  return display;
}

ConsoleDevice::ConsoleDevice(DisplayMode mode) : Display(mode) {}

// A row's cells as one number (FNV-1a over characters and attributes): the device keeps this much
// of what the display shows, not the cells themselves, which a 64 KiB program cannot spare room
// for twice over.
std::uint32_t ConsoleDevice::RowHash(const std::array<Cell, Columns>& row) {
  std::uint32_t hash = 2166136261u;
  for (const Cell& cell : row) {
    hash = (hash ^ cell.Character) * 16777619u;
    hash = (hash ^ cell.Attribute) * 16777619u;
  }
  return hash;
}

void ConsoleDevice::LoadScreen(Screen& screen) {
  const Registers cursor = VideoCall(0x03);
  const int columns = Display.Columns < Columns ? Display.Columns : Columns;
  const int rows = Display.Rows < Rows ? Display.Rows : Rows;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      PlaceCursor(column, row);
      const Registers cell = VideoCall(0x08);
      screen.Cells[row][column] = Cell{Low(cell.AX), High(cell.AX)};
    }
  }
  PlaceCursor(Low(cursor.DX), High(cursor.DX));
  screen.CursorColumn = Low(cursor.DX) + 1;
  screen.CursorRow = High(cursor.DX) + 1;
  screen.ShapeStart = High(cursor.CX);
  screen.ShapeEnd = Low(cursor.CX);
  // A display just switched to text mode shows blanks, which is what `screen` holds too.
  for (int row = 0; row < Rows; ++row) ShownRows[row] = RowHash(screen.Cells[row]);
  ShownKnown = true;
}

// A frame that is the shown screen moved up or down a row (a step of the title's sweep) is
// brought there by the video BIOS's own scroll (06h or 07h), one request instead of a write of
// every cell; then only the row it freed, and what else changed, is written.
void ConsoleDevice::ScrollLikeFrame(const Screen& screen, const std::uint32_t* now, int rows) {
  if (!ShownKnown || Display.Columns < Columns || rows < 2) return;
  bool changed = false, up = true, down = true;
  for (int r = 0; r < rows; ++r) {
    changed = changed || now[r] != ShownRows[r];
    if (r + 1 < rows) up = up && now[r] == ShownRows[r + 1];
    if (r > 0) down = down && now[r] == ShownRows[r - 1];
  }
  if (!changed || up == down) return;
  // The freed row is filled in the attribute it ends up with at its last column, so that a row
  // of blanks needs no write at all.
  const int freed = up ? rows - 1 : 0;
  const Cell blank{' ', screen.Cells[freed][Columns - 1].Attribute};
  VideoCall(up ? 0x06 : 0x07, 1, Word(blank.Attribute, 0), 0,
            Word(static_cast<std::uint8_t>(rows - 1), Columns - 1));
  if (up) {
    for (int r = 0; r + 1 < rows; ++r) ShownRows[r] = ShownRows[r + 1];
  } else {
    for (int r = rows - 1; r > 0; --r) ShownRows[r] = ShownRows[r - 1];
  }
  std::array<Cell, Columns> blankRow;
  blankRow.fill(blank);
  ShownRows[freed] = RowHash(blankRow);
}

// Every row that differs from what the display shows is written whole, cell by cell through
// 02h and 09h, with the cursor hidden meanwhile.
void ConsoleDevice::Draw(const Screen& screen) {
  const int columns = Display.Columns < Columns ? Display.Columns : Columns;
  const int rows = Display.Rows < Rows ? Display.Rows : Rows;
  std::uint32_t now[Rows];
  for (int r = 0; r < rows; ++r) now[r] = RowHash(screen.Cells[r]);
  ScrollLikeFrame(screen, now, rows);
  bool hidden = false;
  for (int row = 0; row < rows; ++row) {
    if (ShownKnown && now[row] == ShownRows[row]) continue;
    if (!hidden) VideoCall(0x01, 0, 0, 0x2000);
    hidden = true;
    for (int column = 0; column < columns; ++column) {
      const Cell& cell = screen.Cells[row][column];
      PlaceCursor(column, row);
      VideoCall(0x09, cell.Character, cell.Attribute, 1);
    }
    ShownRows[row] = now[row];
  }
  ShownKnown = true;
  PlaceCursor(screen.CursorColumn - 1, screen.CursorRow - 1);
  VideoCall(0x01, 0, 0, Word(screen.ShapeStart, screen.ShapeEnd));
}

// Waits for a key with the processor halted between interrupts; Ctrl-Break's 0000h and a break
// that only the flag tells of are both Break.
Key ConsoleDevice::ReadKey() {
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
void ConsoleDevice::Bell() { VideoCall(0x0E, 0x07); }

// The last frame is what the operator keeps: the screen given back (or "^C"), the cursor below.
void ConsoleDevice::Finish(const Screen& screen, const RunEnd&, std::string_view, const Screen&) {
  Tone(0);
  Draw(screen);
}

std::unique_ptr<Device> OpenConsoleDevice() {
  return std::make_unique<ConsoleDevice>(PrepareDisplay());
}

}  // namespace dos
