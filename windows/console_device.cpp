// The Windows console device: frames written as runs of cells into the top-left 80 x 25 of the
// console window, the cursor through the console's own calls, keys read from its input records
// (console_keys.cpp says what each means), the tone (console_tone.cpp, or the bell), and the one
// exit path that gives the console back as it was found.
#include "windows/console_device.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "console/changed_runs.h"
#include "console/cp437.h"
#include "windows/console_buffer.h"
#include "windows/console_keys.h"
#include "windows/platform.h"

namespace windows {

using console::Cell;
using console::CellRows;
using console::CellRun;
using console::ChangedRuns;
using console::Columns;
using console::Cp437Byte;
using console::Cp437Glyph;
using console::Device;
using console::EndKind;
using console::Key;
using console::KeyKind;
using console::Rows;
using console::RunEnd;
using console::RunRules;
using console::Screen;
using console::TrailingForDisplay;

namespace {

// The modes of a run: keys as records, with Ctrl-C a key rather than a signal, no line editing
// or echo by the console, the window's size changes as events; the operator's quick-edit and
// insert settings stay. Output: control characters (the bell, the farewell's line ends) act.
constexpr DWORD KeptInputBits = ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE;
constexpr DWORD RunInputMode = ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT;
constexpr DWORD RunOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

// What the last-chance handler of a crash puts back; written while the device sets up.
struct CrashRestore {
  HANDLE Input = INVALID_HANDLE_VALUE;
  HANDLE Output = INVALID_HANDLE_VALUE;
  DWORD InputMode = 0, OutputMode = 0;
  bool ModesSaved = false;
  CONSOLE_CURSOR_INFO Cursor{};
};
CrashRestore CrashRecord;
std::atomic<bool> CrashArmed{false};

// An exception nobody handles: the console gets its buffer, modes and cursor back before the
// process dies of it.
LONG WINAPI RestoreOnCrash(EXCEPTION_POINTERS*) {
  if (CrashArmed.exchange(false)) {
    SetConsoleActiveScreenBuffer(CrashRecord.Output);
    SetConsoleCursorInfo(CrashRecord.Output, &CrashRecord.Cursor);
    if (CrashRecord.ModesSaved) {
      SetConsoleMode(CrashRecord.Input, CrashRecord.InputMode);
      SetConsoleMode(CrashRecord.Output, CrashRecord.OutputMode);
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// A cell as the console takes it: the byte's glyph and the attribute byte as it is (the console's
// bit order is the PC's; bit 7, which cannot blink here, is the bright background).
CHAR_INFO ConsoleCell(const Cell& cell) {
  CHAR_INFO out{};
  out.Char.UnicodeChar = static_cast<wchar_t>(Cp437Glyph(cell.Character));
  out.Attributes = cell.Attribute;
  return out;
}

// The same cursor as the console shows it: size and visibility.
bool SameCursor(const CONSOLE_CURSOR_INFO& a, const CONSOLE_CURSOR_INFO& b) {
  return a.dwSize == b.dwSize && (a.bVisible != FALSE) == (b.bVisible != FALSE);
}

}  // namespace

// The share of the cell that the scan lines cover, and bit 5 of the first line as the PC's hiding.
CONSOLE_CURSOR_INFO CursorInfoOfShape(std::uint8_t start, std::uint8_t end) {
  CONSOLE_CURSOR_INFO info{};
  info.bVisible = (start & 0x20) == 0;
  const int first = start & 0x1F, last = end & 0x1F;
  // Shapes past line 7 are for the 16-line cells of a VGA; the rest for the CGA's 8.
  const int cellLines = first > 7 || last > 7 ? 16 : 8;
  const int lines = last >= first ? last - first + 1 : cellLines;
  info.dwSize = static_cast<DWORD>(std::clamp(lines * 100 / cellLines, 1, 100));
  return info;
}

// A cursor of the same share of an 8-line cell, from its bottom line up, as a CGA draws it.
void ShapeOfCursorInfo(const CONSOLE_CURSOR_INFO& info, std::uint8_t& start, std::uint8_t& end) {
  const int lines = std::clamp((static_cast<int>(info.dwSize) * 8 + 50) / 100, 1, 8);
  start = static_cast<std::uint8_t>(8 - lines);
  end = 7;
  if (!info.bVisible) start = static_cast<std::uint8_t>(start | 0x20);
}

// Sets the console up for the run: modes saved and set, the crash restore armed.
ConsoleDevice::ConsoleDevice(HANDLE input, HANDLE output, ConsoleOptions options)
    : Input(input), Output(output), Target(output), Options(options) {
  InstallControlHandler();
  ModesSaved = GetConsoleMode(Input, &FoundInputMode) && GetConsoleMode(Output, &FoundOutputMode);
  CONSOLE_CURSOR_INFO cursor;
  if (GetConsoleCursorInfo(Output, &cursor)) FoundCursor = cursor;
  CrashRecord =
      CrashRestore{Input, Output, FoundInputMode, FoundOutputMode, ModesSaved, FoundCursor};
  CrashArmed.store(true);
  SetUnhandledExceptionFilter(RestoreOnCrash);
  if (ModesSaved) {
    SetConsoleMode(Input, RunInputMode | (FoundInputMode & KeptInputBits));
    SetConsoleMode(Output, RunOutputMode);
  }
}

// A run that never reached Finish still gives the console back.
ConsoleDevice::~ConsoleDevice() { Exit(); }

// The model takes the 80 x 25 cells from the top-left of the console window (those the window
// shows, and those of the buffer below and right of it where the window is smaller) and the
// cursor; a console that cannot give its cells back gets an alternate buffer to draw on. The
// cells stay at that place in the buffer for the whole run: a window scrolled meanwhile shows the
// operator's history untouched.
void ConsoleDevice::LoadScreen(Screen& screen) {
  ShapeOfCursorInfo(FoundCursor, LoadedShapeStart, LoadedShapeEnd);
  screen.ShapeStart = LoadedShapeStart;
  screen.ShapeEnd = LoadedShapeEnd;
  CONSOLE_SCREEN_BUFFER_INFO info;
  bool read = false;
  if (!Options.ForceAlternate && GetConsoleScreenBufferInfo(Output, &info)) {
    FoundCursorAt = info.dwCursorPosition;
    PlaceRegion(info, COORD{info.srWindow.Left, info.srWindow.Top});
    std::array<CHAR_INFO, std::size_t{Columns} * Rows> cells{};
    SMALL_RECT region{Anchor.X, Anchor.Y, static_cast<SHORT>(Anchor.X + RegionColumns - 1),
                      static_cast<SHORT>(Anchor.Y + RegionRows - 1)};
    read =
        RegionColumns > 0 && RegionRows > 0 &&
        ReadConsoleOutputW(Output, cells.data(),
                           COORD{static_cast<SHORT>(RegionColumns), static_cast<SHORT>(RegionRows)},
                           COORD{0, 0}, &region) &&
        region.Right - region.Left + 1 == RegionColumns &&
        region.Bottom - region.Top + 1 == RegionRows;
    // Cells that cannot come back exactly, or a console whose cells are not what the operator
    // sees: the run draws on a buffer of its own (console_buffer.h has the rule).
    if (read) {
      Choice = ChooseBuffer(Options.Report ? *Options.Report : AskConsole(FoundOutputMode),
                            cells.data(), static_cast<std::size_t>(RegionColumns) * RegionRows);
      read = !OwnBuffer(Choice);
    }
    if (read) {
      LoadedColumns = RegionColumns;
      LoadedRows = RegionRows;
      for (int r = 0; r < RegionRows; ++r) {
        for (int c = 0; c < RegionColumns; ++c) {
          const CHAR_INFO& found = cells[static_cast<std::size_t>(r) * RegionColumns + c];
          std::uint8_t byte = '?';
          Cp437Byte(static_cast<char32_t>(found.Char.UnicodeChar), byte);
          Found[r][c] = found;
          Loaded[r][c] = Cell{byte, static_cast<std::uint8_t>(found.Attributes & 0xFF)};
          screen.Cells[r][c] = Loaded[r][c];
        }
      }
      const int column = FoundCursorAt.X - Anchor.X + 1;
      const int row = FoundCursorAt.Y - Anchor.Y + 1;
      CursorWasInside = column >= 1 && column <= RegionColumns && row >= 1 && row <= RegionRows;
      screen.CursorColumn = std::clamp(column, 1, Columns);
      screen.CursorRow = std::clamp(row, 1, Rows);
      for (int r = 0; r < Rows; ++r) Shown[r] = screen.Cells[r];
      ShownValid = true;
      ShownCursorColumn = CursorWasInside ? column : 0;
      ShownCursorRow = CursorWasInside ? row : 0;
      ShownCursor = FoundCursor;
      ShownCursorValid = true;
    }
  }
  if (!read) UseAlternateBuffer();
  WatchBuffer(Target);
}

// Where the model's cells go in a buffer of `info`'s size: from `anchor`, as many of the 80 x 25
// as the buffer holds.
void ConsoleDevice::PlaceRegion(const CONSOLE_SCREEN_BUFFER_INFO& info, COORD anchor) {
  BufferSize = info.dwSize;
  Anchor = anchor;
  RegionColumns = std::clamp(BufferSize.X - Anchor.X, 0, Columns);
  RegionRows = std::clamp(BufferSize.Y - Anchor.Y, 0, Rows);
}

// Frames go to a buffer of their own, shown in place of the operator's until the run is over;
// the operator's buffer is left as it is. It is the window's size, and at least 80 x 25, so that
// a window that grows later shows more of the frame.
void ConsoleDevice::UseAlternateBuffer() {
  Alternate = OpenOwnBuffer(Output);
  if (Alternate == nullptr) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  Target = Alternate;
  if (GetConsoleScreenBufferInfo(Target, &info)) PlaceRegion(info, COORD{0, 0});
  ShownValid = false;
  ShownCursorValid = false;
}

// Looks at the buffer frames go to. A buffer that changed its size (a console that wraps its
// lines anew when the window is resized, a terminal's pseudo-console) has moved its cells: the
// model goes to the window's top-left once more, all of it. False when the console does not answer.
bool ConsoleDevice::ReadGeometry() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(Target, &info)) return false;
  if (info.dwSize.X != BufferSize.X || info.dwSize.Y != BufferSize.Y) {
    PlaceRegion(info,
                OnAlternateBuffer() ? COORD{0, 0} : COORD{info.srWindow.Left, info.srWindow.Top});
    ShownValid = false;
    ShownCursorColumn = 0;
  }
  return true;
}

// Brings the console up to date with the frame: only what differs from what it shows is written.
void ConsoleDevice::Draw(const Screen& screen) {
  if (Finished) return;
  if (!ReadGeometry()) return;
  WriteCells(screen, !ShownValid);
  WriteCursor(screen, false);
}

// The console cell for model cell (`row`, `column`): the operator's own cell, exactly as found,
// while the model still holds what was loaded there; else the byte's glyph and attribute.
CHAR_INFO ConsoleDevice::CellOf(const Screen& screen, int row, int column) const {
  const Cell& cell = screen.Cells[row][column];
  if (row < LoadedRows && column < LoadedColumns && cell == Loaded[row][column])
    return Found[row][column];
  return ConsoleCell(cell);
}

// Writes the cells that differ from what the console shows (every visible cell when `all`), a run
// of nearby cells of a row per write.
void ConsoleDevice::WriteCells(const Screen& screen, bool all) {
  bool written = true;
  std::array<CHAR_INFO, Columns> cells{};
  for (const CellRun& run :
       ChangedRuns(CellRows(screen.Cells, RegionRows, RegionColumns),
                   CellRows(Shown, RegionRows, RegionColumns), RunRules{all, false})) {
    const int first = run.Column, last = run.Column + run.Length - 1;
    for (int i = first; i <= last; ++i)
      cells[static_cast<std::size_t>(i - first)] = CellOf(screen, run.Row, i);
    SMALL_RECT region{static_cast<SHORT>(Anchor.X + first), static_cast<SHORT>(Anchor.Y + run.Row),
                      static_cast<SHORT>(Anchor.X + last), static_cast<SHORT>(Anchor.Y + run.Row)};
    ++Writes;
    if (WriteConsoleOutputW(Target, cells.data(), COORD{static_cast<SHORT>(run.Length), 1},
                            COORD{0, 0}, &region)) {
      for (int i = first; i <= last; ++i) Shown[run.Row][i] = screen.Cells[run.Row][i];
    } else {
      written = false;
    }
  }
  if (all && written) ShownValid = true;
}

// Puts the console's cursor where the model has it, within the cells the model covers, with the
// size and visibility of the model's shape (the operator's own while the shape is the one loaded).
// A window that does not show that cell is scrolled by the console to show it.
void ConsoleDevice::WriteCursor(const Screen& screen, bool always) {
  if (RegionColumns > 0 && RegionRows > 0) {
    const int column = std::min(screen.CursorColumn, RegionColumns);
    const int row = std::min(screen.CursorRow, RegionRows);
    if (always || column != ShownCursorColumn || row != ShownCursorRow) {
      const COORD at{static_cast<SHORT>(Anchor.X + column - 1),
                     static_cast<SHORT>(Anchor.Y + row - 1)};
      if (SetConsoleCursorPosition(Target, at)) {
        ShownCursorColumn = column;
        ShownCursorRow = row;
      }
    }
  }
  const CONSOLE_CURSOR_INFO cursor = !OnAlternateBuffer() &&
                                             screen.ShapeStart == LoadedShapeStart &&
                                             screen.ShapeEnd == LoadedShapeEnd
                                         ? FoundCursor
                                         : CursorInfoOfShape(screen.ShapeStart, screen.ShapeEnd);
  if (!ShownCursorValid || !SameCursor(cursor, ShownCursor)) {
    if (SetConsoleCursorInfo(Target, &cursor)) {
      ShownCursor = cursor;
      ShownCursorValid = true;
    }
  }
}

// Blocks for a key. A control event or a change of the buffer's size wakes the wait without one,
// and the console looks at it and hands over a frame.
Key ConsoleDevice::ReadKey() {
  if (RepeatsLeft > 0) {
    --RepeatsLeft;
    return Repeating;
  }
  for (;;) {
    HANDLE waits[2] = {WakeEvent(), Input};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) return Key{KeyKind::None, 0};
    if (woke != WAIT_OBJECT_0 + 1) return Key{KeyKind::EndOfInput, 0};
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(Input, &record, 1, &got)) return Key{KeyKind::EndOfInput, 0};
    if (got == 0) continue;
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) return Key{KeyKind::None, 0};
    const RecordKey key = KeyOfRecord(record);
    if (!key.IsKey) continue;
    Repeating = key.Value;
    RepeatsLeft = key.Repeat - 1;
    return key.Value;
  }
}

// A Ctrl-C among the keys typed ahead: taken, with every key typed ahead.
bool ConsoleDevice::TakeBreak() {
  DWORD count = 0;
  if (!GetNumberOfConsoleInputEvents(Input, &count) || count == 0) return false;
  std::array<INPUT_RECORD, 128> records;
  DWORD got = 0;
  const DWORD ask = std::min<DWORD>(count, static_cast<DWORD>(records.size()));
  if (!PeekConsoleInputW(Input, records.data(), ask, &got)) return false;
  for (DWORD i = 0; i < got; ++i) {
    const RecordKey key = KeyOfRecord(records[i]);
    if (key.IsKey && key.Value.Kind == KeyKind::Break) {
      FlushConsoleInputBuffer(Input);
      RepeatsLeft = 0;
      return true;
    }
  }
  return false;
}

// The tone through the sound device until Tone(0); where no sound device answers, the bell.
void ConsoleDevice::Tone(unsigned hz) {
  StopWaveTone(Sound);
  if (hz == 0) return;
  if (!SoundRefused && StartWaveTone(Sound, hz)) return;
  SoundRefused = true;
  Bell();
}

// The console's own bell.
void ConsoleDevice::Bell() {
  DWORD wrote = 0;
  WriteConsoleW(Target, L"\a", 1, &wrote, nullptr);
}

// The operator's cells back as they were found, and the cursor where it stood.
void ConsoleDevice::PutBack() {
  Screen back;
  for (int r = 0; r < Rows; ++r) back.Cells[r] = Shown[r];
  for (int r = 0; r < LoadedRows; ++r) {
    for (int c = 0; c < LoadedColumns; ++c) back.Cells[r][c] = Loaded[r][c];
  }
  // Every cell is written once more: what the console shows of a loaded one may be the model's
  // glyph for it, not the operator's own character.
  WriteCells(back, true);
  SetConsoleCursorPosition(Output, FoundCursorAt);
}

// The text written after the last screen-addressed operation (the farewell, or "^C"), at the
// console's cursor in its own colours, in the glyphs of the screen; a bell has sounded already.
void ConsoleDevice::WriteTrailing(std::string_view trailing) {
  const std::wstring text = TrailingForDisplay<std::wstring>(
      trailing, [](std::uint8_t byte) { return static_cast<wchar_t>(Cp437Glyph(byte)); });
  DWORD wrote = 0;
  if (!text.empty())
    WriteConsoleW(Output, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
}

// The last frame stays after a normal end or Ctrl-Break (with "^C", as on a PC), as the model
// has it; after a stop the operator's screen comes back as found. An operator's cursor beyond the
// cells the model covers (a taller window) gets the screen as found and the farewell below that
// cursor, as on the alternate buffer, whose run leaves the operator's buffer as it was, with the
// farewell or "^C".
void ConsoleDevice::Finish(const Screen& screen, const RunEnd& end, std::string_view trailing,
                           const Screen&) {
  if (Finished) return;
  StopWaveTone(Sound);
  if (OnAlternateBuffer()) {
    CloseOwnBuffer(Output, Alternate);
    Alternate = nullptr;
    Target = Output;
    if (end.Kind != EndKind::Signal) WriteTrailing(trailing);
  } else if (ReadGeometry()) {
    if (end.Kind == EndKind::Signal || (end.Kind == EndKind::Normal && !CursorWasInside)) {
      PutBack();
      if (end.Kind == EndKind::Normal) WriteTrailing(trailing);
    } else {
      WriteCells(screen, !ShownValid);
      WriteCursor(screen, false);
    }
  }
  Finished = true;
  Exit();
}

// The one exit path: the tone silent, the operator's buffer active, keys typed ahead dropped so
// that the shell does not get them, the cursor's size and visibility and both modes as found.
// Code pages are never changed: every character goes through the console's UTF-16 calls.
void ConsoleDevice::Exit() {
  if (Exited) return;
  Exited = true;
  StopWaveTone(Sound);
  if (Alternate != nullptr) {
    CloseOwnBuffer(Output, Alternate);
    Alternate = nullptr;
    Target = Output;
  }
  FlushConsoleInputBuffer(Input);
  SetConsoleCursorInfo(Output, &FoundCursor);
  if (ModesSaved) {
    SetConsoleMode(Input, FoundInputMode);
    SetConsoleMode(Output, FoundOutputMode);
  }
  WatchBuffer(INVALID_HANDLE_VALUE);
  CrashArmed.store(false);
}

// A console only where both standard handles are one: a pipe on either side is the stream's.
std::unique_ptr<Device> OpenConsoleDevice() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || output == nullptr || !GetConsoleMode(input, &mode) ||
      !GetConsoleMode(output, &mode)) {
    return nullptr;
  }
  return std::make_unique<ConsoleDevice>(input, output);
}

}  // namespace windows
