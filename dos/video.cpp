// The display through the video BIOS: its mode and size, the write-string request where the BIOS
// has it (13h) and runs of equal cells through 09h where not, scrolls through 06h and 07h, the
// cursor through 01h and 02h.
#include "dos/video.h"

#include "dos/dos_calls.h"

namespace dos {

using console::Cell;

namespace {

Registers VideoCall(std::uint8_t function, std::uint8_t al = 0, std::uint16_t bx = 0,
                    std::uint16_t cx = 0, std::uint16_t dx = 0) {
  return Call(Video, function, al, bx, cx, dx);
}

std::uint16_t Place(int column, int row) {
  return Word(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
}

// Write-string (13h) is in the BIOS of the AT and of the PCs after it (model bytes FCh, FAh and
// F8h), of the XT from 1986 on (FBh), and in the BIOS of every EGA and VGA, which answers 12h
// BL=10h with its memory in BL.
bool HasWriteString() {
  const std::uint8_t model = PeekByte(0xF000, 0xFFFE);
  if (model == 0xFC || model == 0xFB || model == 0xFA || model == 0xF8) return true;
  return Low(VideoCall(0x12, 0, 0x0010).BX) != 0x10;
}

// Bytes that write-string takes as controls rather than glyphs: BEL, BS, LF and CR, and the TAB
// that some BIOSes (DOSBox's among them) expand to blanks as their teletype does.
bool IsStringControl(std::uint8_t byte) { return (byte >= 0x07 && byte <= 0x0A) || byte == 0x0D; }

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
  display.WritesStrings = HasWriteString();
  return display;
}

void PlaceCursor(int column, int row) { VideoCall(0x02, 0, 0, 0, Place(column, row)); }

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  VideoCall(0x01, 0, 0, Word(start, end));
}

Cell ReadCell(int column, int row) {
  PlaceCursor(column, row);
  const Registers cell = VideoCall(0x08);
  return Cell{Low(cell.AX), High(cell.AX)};
}

bool WriteCells(const DisplayMode& display, int column, int row, const Cell* cells, int count) {
  // Write-string moves on after each cell as the teletype does: past the display's last cell it
  // would scroll the display.
  const int lastCell = row == display.Rows - 1 ? display.Columns - 1 - column : count;
  bool moved = false;
  for (int k = 0; k < count;) {
    int end = k;
    if (display.WritesStrings) {
      while (end < count && end != lastCell && !IsStringControl(cells[end].Character)) ++end;
    }
    if (end > k) {
      // Cell is the character and its attribute, as write-string mode 2 takes them.
      Registers r;
      r.AX = 0x1302;
      r.CX = static_cast<std::uint16_t>(end - k);
      r.DX = Place(column + k, row);
      VideoString(r, cells + k);
      k = end;
      continue;
    }
    // A run of equal cells: where write-string takes the rest, these are controls (or the last
    // cell), and so are the cells equal to them.
    end = k + 1;
    while (end < count && cells[end] == cells[k]) ++end;
    PlaceCursor(column + k, row);
    VideoCall(0x09, cells[k].Character, cells[k].Attribute, static_cast<std::uint16_t>(end - k));
    moved = true;
    k = end;
  }
  return moved;
}

void ScrollRows(bool up, int lines, std::uint8_t fill, int lastRow, int lastColumn) {
  VideoCall(up ? 0x06 : 0x07, static_cast<std::uint8_t>(lines), Word(fill, 0), 0,
            Place(lastColumn, lastRow));
}

namespace {

// The whole display as a surface for LayOutTextOn: the cells put on one row one after another
// are written together.
struct DisplaySurface {
  const DisplayMode& Display;
  Cell Pending[console::Columns];
  int Count = 0, FirstColumn = 0, Row = 0;  // from 0

  int Height() const { return Display.Rows; }
  int Width() const { return Display.Columns; }
  void Put(int column, int row, Cell cell) {
    if (Count > 0 && (row - 1 != Row || column - 1 != FirstColumn + Count)) Flush();
    if (Count == 0) FirstColumn = column - 1, Row = row - 1;
    Pending[Count++] = cell;
  }
  void ScrollUp(Cell blank) {
    Flush();
    ScrollRows(true, 1, blank.Attribute, Display.Rows - 1, Display.Columns - 1);
  }
  void Flush() {
    if (Count > 0) WriteCells(Display, FirstColumn, Row, Pending, Count);
    Count = 0;
  }
};

}  // namespace

void LayOutOnDisplay(const DisplayMode& display, int& column, int& row, std::string_view text,
                     std::uint8_t attribute) {
  DisplaySurface surface{display, {}};
  console::LayOutTextOn(surface, column, row, text, attribute);
  surface.Flush();
  PlaceCursor(column - 1, row - 1);
}

}  // namespace dos
