// The PC text console: the one screen model (cells, cursor, cursor shape, TextAttribute), its
// services, and the device boundary through which the model is shown, keys come in and the tone
// sounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace console {

inline constexpr int Columns = 80;
inline constexpr int Rows = 25;             // visible rows
inline constexpr int ModelRows = Rows + 1;  // plus one row kept below the screen, never shown

// Exit codes of a run that ended early.
inline constexpr int BreakExitCode = 255;   // Ctrl-Break (Ctrl-C, or SIGINT)
inline constexpr int SignalExitBase = 128;  // 128 + n after stop signal n

struct Cell {
  std::uint8_t Character = ' ';
  std::uint8_t Attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// Everything the display shows, owned by the console; devices get it read-only.
struct Screen {
  // Cells[row][column], both from 0; row 25 (from 0) is the kept row below the visible screen.
  std::array<std::array<Cell, Columns>, ModelRows> Cells{};
  int CursorColumn = 1;  // 1..80
  int CursorRow = 1;     // 1..25
  // Cursor shape as video service 01h takes it: first and last scan line (CH, CL).
  // A first line with bit 5 set (FFh, FFh is the usual form) hides the cursor.
  std::uint8_t ShapeStart = 6;
  std::uint8_t ShapeEnd = 7;
  std::uint8_t TextAttribute = 0x07;
};

// Cells of a display of any size, as many rows and columns of them as are looked at: rows of the
// model, or the whole of a display larger or smaller than the model, its cells row after row.
// CellGrid writes them, CellRows only reads them.
template <typename CellType>
class CellGridOf {
  using ModelRow = std::conditional_t<std::is_const_v<CellType>, const std::array<Cell, Columns>,
                                      std::array<Cell, Columns>>;

 public:
  // The first `rowCount` rows, `columnCount` columns, of the model's cells (an array of rows).
  template <typename ModelCells>
  requires(!std::is_pointer_v<ModelCells>)
      CellGridOf(ModelCells& rows, int rowCount, int columnCount = Columns)
      : ModelRows(rows.data()), RowCount(rowCount), ColumnCount(columnCount) {}
  // A display's own cells, `columnCount` to a row.
  CellGridOf(CellType* first, int rowCount, int columnCount)
      : First(first), RowCount(rowCount), ColumnCount(columnCount) {}

  int Height() const { return RowCount; }
  int Width() const { return ColumnCount; }
  CellType* Row(int row) const {
    return ModelRows != nullptr ? ModelRows[row].data()
                                : First + static_cast<std::ptrdiff_t>(row) * ColumnCount;
  }

 private:
  ModelRow* ModelRows = nullptr;
  CellType* First = nullptr;
  int RowCount = 0;
  int ColumnCount = 0;
};
using CellGrid = CellGridOf<Cell>;
using CellRows = CellGridOf<const Cell>;

// Writes `text` from the cursor at `column`, `row` (from 1) as the console writes all text: each
// glyph in `attribute` at the cursor, which moves on and wraps past the last column; CR to the
// first column, BS one column back (never past the first), LF a row down, and a line feed on the
// last row scrolls every row up with a blank row in `attribute` below. A BEL changes no cell:
// whoever writes the text sounds it. The surface may be any display: it has Height() and Width(),
// Put(column, row, cell) (from 1) and ScrollUp(blank), which moves every row up one and leaves
// `blank` in the last. The times it scrolled.
template <typename Surface>
int LayOutTextOn(Surface& surface, int& column, int& row, std::string_view text,
                 std::uint8_t attribute) {
  int scrolled = 0;
  auto lineFeed = [&] {
    if (row < surface.Height()) {
      ++row;
      return;
    }
    surface.ScrollUp(Cell{' ', attribute});
    ++scrolled;
  };
  for (const unsigned char byte : text) {
    switch (byte) {
      case '\r':
        column = 1;
        break;
      case '\n':
        lineFeed();
        break;
      case '\b':
        if (column > 1) --column;
        break;
      case '\a':
        break;
      default:
        surface.Put(column, row, Cell{byte, attribute});
        if (++column > surface.Width()) {
          column = 1;
          lineFeed();
        }
        break;
    }
  }
  return scrolled;
}

// LayOutTextOn on the cells of `grid`.
int LayOutText(const CellGrid& grid, int& column, int& row, std::string_view text,
               std::uint8_t attribute);

// The text written after the last screen-addressed operation (the farewell, or "^C") for a display
// that lays text out itself: CR, LF and BS as they are, every other byte as `glyph` gives it, a
// BEL left out (it has sounded already).
template <typename Text, typename Glyph>
Text TrailingForDisplay(std::string_view trailing, Glyph glyph) {
  Text out;
  for (const unsigned char byte : trailing) {
    if (byte == '\r' || byte == '\n' || byte == '\b') {
      out += static_cast<typename Text::value_type>(byte);
    } else if (byte != '\a') {
      out += glyph(byte);
    }
  }
  return out;
}

// True when the shape hides the cursor, as on the PC's CRT controller.
inline bool CursorHidden(const Screen& s) { return (s.ShapeStart & 0x20) != 0; }

// The byte registers of one video BIOS request; results are written back. CX is CH:CL, DX is DH:DL.
struct VideoRegisters {
  std::uint8_t AL = 0, AH = 0, BL = 0, BH = 0, CL = 0, CH = 0, DL = 0, DH = 0;
};

struct ClockTime {
  std::uint8_t Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};

struct CalendarDate {
  std::uint16_t Year = 1980;
  std::uint8_t Month = 1, Day = 1;
  std::uint8_t Weekday = 0;  // 0 = Sunday
};

enum class KeyKind : std::uint8_t {
  Byte,        // an ordinary key; Enter is 0Dh, Backspace 08h, Escape 1Bh, Ctrl-letters 01h-1Ah
  Extended,    // a cursor, function or other key with no byte of its own
  Break,       // Ctrl-Break (Ctrl-C on the devices that have no separate Break key)
  EndOfInput,  // the input has ended (a pipe or file reached its end, the terminal hung up)
  None,        // no key: the wait was woken by a signal or a resize, which the console looks at
};

struct Key {
  KeyKind Kind = KeyKind::Byte;
  std::uint8_t Byte = 0;
};

// How a run ended.
enum class EndKind : std::uint8_t {
  Normal,  // the run went through; Code is its exit code (0)
  Break,   // Ctrl-Break
  Signal,  // a stop signal; Signal is its number
};

struct RunEnd {
  EndKind Kind = EndKind::Normal;
  int Code = 0;    // with Normal
  int Signal = 0;  // with Signal
};

// The process's exit code for `end`: Code, 255, or 128 + the signal's number.
int ExitCodeOf(const RunEnd& end);

// What changed in the model since the frame the device was handed before: first every visible
// row moved whole, by the scrolls of the whole screen since then, then the cells of the rows in
// Rows may have changed. A row not in Rows is the moved frame's row as it was. The console keeps
// these for the device, so that one which keeps what its display shows looks at no other row.
struct FrameChanges {
  static constexpr std::uint32_t AllRows = (std::uint32_t{1} << console::Rows) - 1;
  int Moved = 0;                 // rows the visible screen moved down (up when negative)
  std::uint32_t Rows = AllRows;  // bit r: row r (from 0) may differ
  bool RowChanged(int row) const { return (Rows >> row & 1) != 0; }
};

// The device boundary: the only virtual interface of the program. A device shows the frames the
// console hands it, brings keys and sounds the tone; it never changes the model. What a device
// keeps of a frame (the cells its display shows, so that the next frame sends only what changed,
// or the operator's cells to give back) is the display's state, never a second model.
class Device {
 public:
  virtual ~Device() = default;

  // Once, at start: fills `screen` with what the display shows now (cells and cursor).
  // Devices that cannot read their display leave the blank screen they are given.
  virtual void LoadScreen(Screen& screen) { (void)screen; }

  // False for a device that shows no frames (a teletype): its scroll frames are not paced.
  virtual bool ShowsFrames() const { return true; }

  // Shows `screen` whole.
  virtual void Draw(const Screen& screen) = 0;
  // Shows `screen`, knowing what changed since the frame before (see FrameChanges): the console
  // calls this whenever a frame is due. A device that keeps what its display shows may look only
  // at those rows; the default shows the whole frame through Draw.
  virtual void DrawChanges(const Screen& screen, const FrameChanges& changes) {
    (void)changes;
    Draw(screen);
  }

  // The bytes of one WriteText call (echo and "^C" included), before the model applies them.
  // A teletype prints them; a screen device ignores them.
  virtual void Text(std::string_view bytes) { (void)bytes; }

  // Blocks for the next key. KeyKind::None when a signal or a resize woke the wait without one.
  virtual Key ReadKey() = 0;

  // Without blocking: true when a Ctrl-C is among the keys typed ahead; takes it and drops
  // every key typed ahead.
  virtual bool TakeBreak() { return false; }

  // The speaker: a tone of `hz` until Tone(0). Bell is the short beep of a written BEL byte.
  virtual void Tone(unsigned hz) = 0;
  virtual void Bell() = 0;

  // The run is over: give the display back as it was found. `screen` is the last frame;
  // `trailing` is the text written after the last screen-addressed operation or key read (the
  // farewell, or "^C"), and `beforeTrailing` the model as it stood before that text, for a device
  // that shows the text where the operator's own cursor stands. Called once.
  virtual void Finish(const Screen& screen, const RunEnd& end, std::string_view trailing,
                      const Screen& beforeTrailing) = 0;

  // A line that the operator must still read once the display has been given back (a file that
  // needs a look): written below what the display was given back with. The default hands
  // "tolv_up: " and the line to the run's platform (its WriteErrorLine: standard error).
  virtual void LateLine(std::string_view line);
};

// How often each service ran since Start: cheap counters that tests and benchmarks read.
struct Counts {
  long CursorMoves = 0;                   // MoveCursor calls to a place on the screen
  std::array<long, 256> VideoRequests{};  // by AH
  long TextWrites = 0;                    // WriteText calls
  long Frames = 0;                        // frames handed to the device
};

// What changed in the model, for a watcher that follows every step (tests, tools).
enum class Change : std::uint8_t {
  Text,    // WriteText put glyphs or moved the cursor (and may have scrolled rows 1-25)
  Cursor,  // MoveCursor
  Cells,   // video service 09h wrote cells
  Scroll,  // video service 06h or 07h moved a window
  Shape,   // video service 01h set the cursor shape
};

// Called with `context` after every change of the model, before any frame it causes. Start clears
// it.
using ChangeWatch = void (*)(void* context, const Screen& screen, Change what);
void WatchChanges(ChangeWatch watch, void* context);

// --- Start and end of a run ---

struct PlatformCalls;  // console/platform.h

// Makes the console ready on `device`, with the clocks and signals of `platform` (kept, a copy,
// for the run): the model takes the device's screen and cursor, TextAttribute becomes the
// attribute under the cursor with the blink bit cleared, and what was kept of an earlier run is
// gone (a new run number, which the tick state follows). The device stays the caller's.
void Start(Device& device, const PlatformCalls& platform);
// The number of the run that Start began last (0 before any): state that lives beside the console
// for one run, as the last second seen by the ticks, starts afresh when it changes.
long RunNumber();
// Ends the run: the device gives the display back. Further calls do nothing, and so does every
// console operation once the run has ended.
void End(const RunEnd& end);
bool Ended();
const RunEnd& HowItEnded();  // meaningful once Ended()
int ExitCode();              // ExitCodeOf(HowItEnded())
// True once ReadLine met the end of the input: the reply is then no confirmation.
bool InputClosed();

const Screen& View();
const Counts& Counters();

// --- Services ---

void SetTextColor(std::uint8_t color);  // 0-15: foreground, blink off; 16-255: mod 16, blink on
void SetTextBackground(std::uint8_t color);  // background color mod 8
void MoveCursor(int column, int row);        // 1-based; ignored off the screen
int CursorColumn();
int CursorRow();
void WriteText(std::string_view text);
void WriteLine(std::string_view text);  // text, then CR LF
// WriteLine for a line the operator must read whatever happens: once the run has ended (before
// or by this very write), the device's LateLine takes it instead.
void WriteUrgentLine(std::string_view text);
std::string ReadLine();  // one line without its line end, at most 126 bytes
void VideoRequest(VideoRegisters& registers);
ClockTime ReadClock();
CalendarDate ReadDate();
void ToneOn(unsigned hz);  // up to 18 Hz is ignored
void ToneOff();
// Acts on a pending Ctrl-Break or stop signal as a text write does; true while the run goes on.
// For long work that writes nothing.
bool BreakPoint();
// The platform's monotonic clock in nanoseconds (a test device's virtual one in tests).
long long MonotonicNs();
// Waits `ns` on that clock, what was written shown first, then acts on a pending Ctrl-Break or
// stop signal as BreakPoint does: true while the run goes on.
bool Pause(long long ns);

}  // namespace console
