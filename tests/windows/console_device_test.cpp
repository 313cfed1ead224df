// The Windows console device on a real console (wine's, without a window): the operator's cells
// read from the window's top-left, frames written as changed runs, the cursor, a small or moved
// window, keys from input records, control events, the way out, and the alternate buffer.
#include <windows.h>
#include <gtest/gtest.h>
#include <mmsystem.h>

#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/platform.h"
#include "console/stream_device.h"
#include "tests/windows/key_records.h"
#include "windows/console_device.h"
#include "windows/platform.h"
#include "windows/stream_port.h"

namespace windows {

using console::Cell;
using console::End;
using console::EndKind;
using console::Key;
using console::KeyKind;
using console::ReadLine;
using console::RunEnd;
using console::Screen;
using console::Start;
using console::StillPlatform;
using console::StreamDevice;

namespace {

// The operator's console before a run: a buffer of 120 x 300, a window of 100 x 30, cells with
// letters in grey, and a few cells the model cannot hold as they are.
constexpr SHORT BufferColumns = 120, BufferRows = 300;
constexpr DWORD OperatorInputMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                    ENABLE_INSERT_MODE | ENABLE_EXTENDED_FLAGS;
constexpr DWORD OperatorOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr DWORD OperatorCursorSize = 37;

// A cell as the console holds it.
CHAR_INFO Info(wchar_t character, WORD attribute) {
  CHAR_INFO cell{};
  cell.Char.UnicodeChar = character;
  cell.Attributes = attribute;
  return cell;
}

// The operator's cell at column `x`, row `y` of the buffer; `top` is the window's first row. The
// window's row 1 holds a euro sign (no PC glyph) and row 2 an underlined e-acute (the underline
// is beyond the PC's attribute byte); row 3 starts with a shade in a bright-background colour.
CHAR_INFO OperatorCell(int x, int y, int top) {
  if (y == top + 1 && x == 2) return Info(0x20AC, 0x1E);
  if (y == top + 2 && x == 3) return Info(0x00E9, 0x4F | COMMON_LVB_UNDERSCORE);
  if (y == top + 3 && x == 0) return Info(0x2591, 0x9E);
  return Info(static_cast<wchar_t>(L'A' + (x + y) % 26), 0x07);
}

// The same character and the same attribute word, all its bits.
bool SameInfo(const CHAR_INFO& a, const CHAR_INFO& b) {
  return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

// The console's cell at column `x`, row `y` of `buffer`.
CHAR_INFO CellAt(HANDLE buffer, int x, int y) {
  CHAR_INFO cell{};
  SMALL_RECT region{static_cast<SHORT>(x), static_cast<SHORT>(y), static_cast<SHORT>(x),
                    static_cast<SHORT>(y)};
  ReadConsoleOutputW(buffer, &cell, COORD{1, 1}, COORD{0, 0}, &region);
  return cell;
}

// The text of `length` cells from column `x` of row `y`.
std::wstring TextAt(HANDLE buffer, int x, int y, int length) {
  std::wstring text;
  for (int i = 0; i < length; ++i) text += CellAt(buffer, x + i, y).Char.UnicodeChar;
  return text;
}

// Where the console's cursor stands in `buffer`.
COORD CursorOf(HANDLE buffer) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(buffer, &info);
  return info.dwCursorPosition;
}

class ConsoleDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    Output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(Input, INVALID_HANDLE_VALUE);
    ASSERT_NE(Output, INVALID_HANDLE_VALUE);
    Prepare();
  }
  void TearDown() override {
    SetConsoleActiveScreenBuffer(Output);
    CloseHandle(Input);
    CloseHandle(Output);
  }

  // The operator's console as every test starts from it.
  void Prepare() {
    SetConsoleActiveScreenBuffer(Output);
    SetWindow(0, 0, 40, 10);
    ASSERT_TRUE(SetConsoleScreenBufferSize(Output, COORD{BufferColumns, BufferRows}));
    PlaceWindow(0, 0, 100, 30);
    SetConsoleCursorPosition(Output, COORD{4, 2});
    const CONSOLE_CURSOR_INFO cursor{OperatorCursorSize, TRUE};
    SetConsoleCursorInfo(Output, &cursor);
    SetConsoleMode(Input, OperatorInputMode);
    SetConsoleMode(Output, OperatorOutputMode);
    FlushConsoleInputBuffer(Input);
    ResetForTest();
  }

  static void SetWindow(int left, int top, int columns, int rows) {
    const HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    SMALL_RECT window{static_cast<SHORT>(left), static_cast<SHORT>(top),
                      static_cast<SHORT>(left + columns - 1), static_cast<SHORT>(top + rows - 1)};
    SetConsoleWindowInfo(output, TRUE, &window);
    CloseHandle(output);
  }

  // Puts the window at `left`, `top` with the given size and fills the whole buffer with the
  // operator's cells for that window.
  void PlaceWindow(int left, int top, int columns, int rows) {
    SetWindow(left, top, columns, rows);
    Top = top;
    Left = left;
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(BufferColumns) * BufferRows);
    for (int y = 0; y < BufferRows; ++y) {
      for (int x = 0; x < BufferColumns; ++x)
        cells[static_cast<std::size_t>(y) * BufferColumns + x] = OperatorCell(x, y, top);
    }
    SMALL_RECT all{0, 0, BufferColumns - 1, BufferRows - 1};
    ASSERT_TRUE(WriteConsoleOutputW(Output, cells.data(), COORD{BufferColumns, BufferRows},
                                    COORD{0, 0}, &all));
  }

  // True when every cell of the window's top-left `columns` x `rows` is the operator's.
  bool OperatorScreenShown(int columns = 100, int rows = 30) const {
    for (int y = Top; y < Top + rows; ++y) {
      for (int x = Left; x < Left + columns; ++x) {
        if (!SameInfo(CellAt(Output, x, y), OperatorCell(x, y, Top))) {
          ADD_FAILURE() << "cell " << x << "," << y << " is not the operator's";
          return false;
        }
      }
    }
    return true;
  }

  void Type(std::vector<INPUT_RECORD> records) {
    DWORD wrote = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(Input, records.data(), static_cast<DWORD>(records.size()), &wrote));
    ASSERT_EQ(wrote, records.size());
  }

  DWORD InputMode() const {
    DWORD mode = 0;
    GetConsoleMode(Input, &mode);
    return mode;
  }

  HANDLE Input = INVALID_HANDLE_VALUE, Output = INVALID_HANDLE_VALUE;
  int Top = 0, Left = 0;
};

// The model's cells are the window's top-left ones, not the buffer's, and so is the cursor.
TEST_F(ConsoleDeviceTest, TheModelTakesTheWindowsTopLeftCellsAndCursor) {
  PlaceWindow(0, 7, 100, 30);  // the window shows rows 7 to 36 of the buffer
  SetConsoleCursorPosition(Output, COORD{4, 9});
  ConsoleDevice device(Input, Output);
  Screen screen;
  device.LoadScreen(screen);
  EXPECT_FALSE(device.OnAlternateBuffer());
  EXPECT_EQ(screen.Cells[0][0].Character, 'A' + 7 % 26);
  EXPECT_EQ(screen.Cells[24][79].Character, 'A' + (79 + 31) % 26);
  EXPECT_EQ(screen.Cells[0][0].Attribute, 0x07);
  // Characters the PC has no glyph for become '?'; attribute bits beyond the PC's byte are dropped.
  EXPECT_EQ(screen.Cells[1][2].Character, '?');
  EXPECT_EQ(screen.Cells[1][2].Attribute, 0x1E);
  EXPECT_EQ(screen.Cells[2][3].Character, 0x82);
  EXPECT_EQ(screen.Cells[2][3].Attribute, 0x4F);
  EXPECT_EQ(screen.Cells[3][0].Character, 0xB0);
  EXPECT_EQ(screen.Cells[3][0].Attribute, 0x9E);
  EXPECT_EQ(screen.CursorColumn, 5);
  EXPECT_EQ(screen.CursorRow, 3);
  std::uint8_t start = 0, end = 0;
  ShapeOfCursorInfo(CONSOLE_CURSOR_INFO{OperatorCursorSize, TRUE}, start, end);
  EXPECT_EQ(screen.ShapeStart, start);
  EXPECT_EQ(screen.ShapeEnd, end);
}

// What the console is shown of a frame: only the changed runs, as the PC's glyphs and attribute
// bytes.
TEST_F(ConsoleDeviceTest, FramesWriteOnlyTheChangedRunsInThePCsGlyphsAndColours) {
  ConsoleDevice device(Input, Output);
  Screen screen;
  device.LoadScreen(screen);
  device.Draw(screen);
  EXPECT_EQ(device.CellWrites(), 0) << "an unchanged frame writes nothing";
  screen.Cells[2][10] = Cell{0x01, 0x9E};
  screen.Cells[2][12] = Cell{0xDB, 0x4E};
  screen.Cells[20][79] = Cell{0x00, 0x17};
  device.Draw(screen);
  EXPECT_EQ(device.CellWrites(), 2)
      << "one run on row 3 (two cells and the one between), one on row 21";
  EXPECT_TRUE(SameInfo(CellAt(Output, 10, 2), Info(0x263A, 0x9E)));
  EXPECT_TRUE(SameInfo(CellAt(Output, 11, 2), OperatorCell(11, 2, 0)));
  EXPECT_TRUE(SameInfo(CellAt(Output, 12, 2), Info(0x2588, 0x4E)));
  EXPECT_TRUE(SameInfo(CellAt(Output, 79, 20), Info(L' ', 0x17)));
  EXPECT_TRUE(SameInfo(CellAt(Output, 80, 20), OperatorCell(80, 20, 0)))
      << "column 81 is not the model's";
  // A cell that goes back to what was loaded there shows the operator's own character again.
  screen.Cells[1][2] = Cell{'X', 0x1E};
  device.Draw(screen);
  EXPECT_TRUE(SameInfo(CellAt(Output, 2, 1), Info(L'X', 0x1E)));
  screen.Cells[1][2] = Cell{'?', 0x1E};
  device.Draw(screen);
  EXPECT_TRUE(SameInfo(CellAt(Output, 2, 1), OperatorCell(2, 1, 0)));
}

// The model's cursor and shape on the console: place, size and visibility.
TEST_F(ConsoleDeviceTest, CursorPlaceSizeAndVisibility) {
  ConsoleDevice device(Input, Output);
  Screen screen;
  device.LoadScreen(screen);
  const std::uint8_t loadedStart = screen.ShapeStart, loadedEnd = screen.ShapeEnd;
  const struct {
    std::uint8_t Start, End;
    DWORD Size;
    BOOL Visible;
  } cases[] = {{0x20, 0x00, 0, FALSE},
               {0, 7, 100, TRUE},
               {6, 7, 25, TRUE},
               {loadedStart, loadedEnd, OperatorCursorSize, TRUE}};
  screen.CursorColumn = 8;
  screen.CursorRow = 14;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Start) + "," + std::to_string(c.End));
    screen.ShapeStart = c.Start;
    screen.ShapeEnd = c.End;
    device.Draw(screen);
    const COORD at = CursorOf(Output);
    EXPECT_EQ(at.X, 7);
    EXPECT_EQ(at.Y, 13);
    CONSOLE_CURSOR_INFO info{};
    GetConsoleCursorInfo(Output, &info);
    EXPECT_EQ(info.bVisible != FALSE, c.Visible != FALSE);
    if (c.Visible) {
      EXPECT_EQ(info.dwSize, c.Size);
    }
  }
}

// Shapes of CGA and VGA cells as console cursor sizes, and back within a line's share.
TEST(CursorShape, ShapesAndCursorSizes) {
  const struct {
    std::uint8_t Start, End;
    DWORD Size;
    bool Visible;
  } cases[] = {{6, 7, 25, true},   {0, 7, 100, true}, {7, 7, 12, true},     {13, 14, 12, true},
               {0, 15, 100, true}, {7, 6, 100, true}, {0x20, 0, 12, false}, {0x26, 7, 25, false}};
  for (const auto& c : cases) {
    const CONSOLE_CURSOR_INFO info = CursorInfoOfShape(c.Start, c.End);
    EXPECT_EQ(info.dwSize, c.Size) << int(c.Start) << "," << int(c.End);
    EXPECT_EQ(info.bVisible != FALSE, c.Visible) << int(c.Start) << "," << int(c.End);
  }
  for (DWORD size : {1u, 25u, 50u, 100u}) {
    for (BOOL visible : {TRUE, FALSE}) {
      std::uint8_t start = 0, end = 0;
      ShapeOfCursorInfo(CONSOLE_CURSOR_INFO{size, visible}, start, end);
      const CONSOLE_CURSOR_INFO back = CursorInfoOfShape(start, end);
      EXPECT_EQ(back.bVisible, visible);
      EXPECT_NEAR(static_cast<double>(back.dwSize), static_cast<double>(size), 12.5) << size;
    }
  }
}

// A window smaller than 80 x 25 over a larger buffer (the classic console): the model's cells are
// all in the buffer, those the window does not show included, and the window shows what fits.
TEST_F(ConsoleDeviceTest, SmallWindowShowsWhatFitsOfTheCellsInTheBuffer) {
  PlaceWindow(0, 0, 60, 20);
  ConsoleDevice device(Input, Output);
  Screen screen;
  device.LoadScreen(screen);
  EXPECT_EQ(screen.Cells[0][70].Character, 'A' + 70 % 26)
      << "the operator's cell beyond the window";
  EXPECT_EQ(screen.Cells[22][5].Character, 'A' + 27 % 26);
  screen.Cells[0][70] = Cell{'#', 0x4E};
  screen.Cells[22][5] = Cell{'#', 0x4E};
  device.Draw(screen);
  EXPECT_EQ(device.CellWrites(), 2);
  EXPECT_TRUE(SameInfo(CellAt(Output, 70, 0), Info(L'#', 0x4E)));
  EXPECT_TRUE(SameInfo(CellAt(Output, 5, 22), Info(L'#', 0x4E)));
  EXPECT_TRUE(SameInfo(CellAt(Output, 80, 0), OperatorCell(80, 0, 0)))
      << "nothing beyond the 80 x 25";
  EXPECT_TRUE(SameInfo(CellAt(Output, 0, 25), OperatorCell(0, 25, 0)));
}

// A buffer smaller than 80 x 25 (a terminal's pseudo-console, whose buffer is its window): the
// model shows what fits and nothing is written beyond; a buffer that grows gets the whole model.
TEST_F(ConsoleDeviceTest, SmallBufferShowsWhatFitsAndAGrownOneGetsItAll) {
  SetWindow(0, 0, 60, 20);
  ASSERT_TRUE(SetConsoleScreenBufferSize(Output, COORD{60, 20}));
  ConsoleDevice device(Input, Output);
  Screen screen;
  device.LoadScreen(screen);
  EXPECT_EQ(screen.Cells[0][70].Character, ' ')
      << "cells the buffer does not have are blank in the model";
  screen.Cells[0][70] = Cell{'#', 0x4E};
  screen.Cells[22][5] = Cell{'#', 0x4E};
  screen.Cells[5][5] = Cell{'#', 0x4E};
  screen.CursorColumn = 75;
  screen.CursorRow = 22;
  device.Draw(screen);
  EXPECT_EQ(device.CellWrites(), 1);
  EXPECT_TRUE(SameInfo(CellAt(Output, 5, 5), Info(L'#', 0x4E)));
  EXPECT_EQ(CursorOf(Output).X, 59);
  EXPECT_EQ(CursorOf(Output).Y, 19);

  ASSERT_TRUE(SetConsoleScreenBufferSize(Output, COORD{100, 30}));
  SetWindow(0, 0, 100, 30);
  device.Draw(screen);
  EXPECT_GE(device.CellWrites(), 1 + 25) << "every row of the model written";
  EXPECT_TRUE(SameInfo(CellAt(Output, 70, 0), Info(L'#', 0x4E)));
  EXPECT_TRUE(SameInfo(CellAt(Output, 5, 22), Info(L'#', 0x4E)));
  EXPECT_EQ(CursorOf(Output).X, 74);
  EXPECT_EQ(CursorOf(Output).Y, 21);
}

// The operator scrolls the window to look at their history while the program runs: the model's
// cells stay where they are, and the history is not written over.
TEST_F(ConsoleDeviceTest, AScrolledWindowLeavesTheHistoryAlone) {
  ConsoleDevice device(Input, Output);
  Screen screen;
  device.LoadScreen(screen);
  screen.Cells[0][0] = Cell{'#', 0x4E};
  device.Draw(screen);
  SetWindow(0, 40, 100, 30);
  screen.Cells[1][0] = Cell{'#', 0x4E};
  device.Draw(screen);
  EXPECT_EQ(device.CellWrites(), 2) << "the change alone";
  EXPECT_TRUE(SameInfo(CellAt(Output, 0, 1), Info(L'#', 0x4E)));
  for (int y = 40; y < 70; ++y) {
    EXPECT_TRUE(SameInfo(CellAt(Output, 0, y), OperatorCell(0, y, 0))) << "row " << y;
  }
}

// Keys through the console itself: repeats, events in between, a resize, keys without a character.
TEST_F(ConsoleDeviceTest, KeysComeFromTheInputRecordsRawly) {
  ConsoleDevice device(Input, Output);
  EXPECT_EQ(InputMode() & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u)
      << "no line editing, echo or Ctrl-C handling by the console";
  Screen screen;
  device.LoadScreen(screen);
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  INPUT_RECORD size{};
  size.EventType = WINDOW_BUFFER_SIZE_EVENT;
  Type({focus, KeyRecord('X', L'x', 0, true, 3), KeyRecord('X', L'x', 0, false), mouse, size,
        KeyRecord(VK_ESCAPE, 0), KeyRecord(VK_UP, 0)});
  const std::vector<std::pair<KeyKind, std::uint8_t>> expected = {
      {KeyKind::Byte, 'x'}, {KeyKind::Byte, 'x'},  {KeyKind::Byte, 'x'},
      {KeyKind::None, 0},   {KeyKind::Byte, 0x1B}, {KeyKind::Extended, 0}};
  for (const auto& [kind, value] : expected) {
    const Key key = device.ReadKey();
    EXPECT_EQ(key.Kind, kind);
    EXPECT_EQ(key.Byte, value);
  }
}

// Keys typed ahead stay for the line editor unless a Ctrl-C is among them.
TEST_F(ConsoleDeviceTest, ACtrlCTypedAheadIsTakenWithEveryKeyTypedAhead) {
  ConsoleDevice device(Input, Output);
  Type({KeyRecord('A', L'a'), KeyRecord('B', L'b')});
  EXPECT_FALSE(device.TakeBreak());
  DWORD waiting = 0;
  GetNumberOfConsoleInputEvents(Input, &waiting);
  EXPECT_EQ(waiting, 2u) << "keys without a Ctrl-C stay for the line editor";
  Type({KeyRecord('C', 0x03, LEFT_CTRL_PRESSED), KeyRecord('D', L'd')});
  EXPECT_TRUE(device.TakeBreak());
  GetNumberOfConsoleInputEvents(Input, &waiting);
  EXPECT_EQ(waiting, 0u);
  EXPECT_FALSE(device.TakeBreak());
}

// The control handler runs on a thread of its own and may count an event just after the wait
// that the event woke: true once it has.
bool InterruptTaken() {
  for (int i = 0; i < 100; ++i) {
    if (TakeInterrupt()) return true;
    Sleep(10);
  }
  return false;
}

// Ctrl-C as a control event (as wine's console sends it, and Windows does when another program
// left processed input on): the key wait wakes, and the event is the console's Ctrl-Break, once.
TEST_F(ConsoleDeviceTest, ACtrlCEventWakesTheKeyWait) {
  ConsoleDevice device(Input, Output);
  Screen screen;
  device.LoadScreen(screen);
  std::thread sender([] {
    Sleep(100);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  });
  EXPECT_EQ(device.ReadKey().Kind, KeyKind::None);
  sender.join();
  EXPECT_TRUE(InterruptTaken());
  EXPECT_FALSE(TakeInterrupt()) << "once for each event";
  EXPECT_EQ(PendingStop(), 0);
}

// Ctrl-Break, from the keyboard or from another program, is the same.
TEST_F(ConsoleDeviceTest, ACtrlBreakEventWakesTheKeyWait) {
  ConsoleDevice device(Input, Output);
  Screen screen;
  device.LoadScreen(screen);
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    GTEST_SKIP() << "this console cannot send Ctrl-Break events (wine's cannot)";
  }
  EXPECT_EQ(device.ReadKey().Kind, KeyKind::None);
  EXPECT_TRUE(InterruptTaken());
}

// Every way out gives the modes and the cursor back and drops keys typed ahead. After a normal
// end or Ctrl-Break the last frame stays (the operator's screen as the run wrote it back, or the
// program's with "^C"); after a stop the operator's cells come back exactly, with the cursor.
TEST_F(ConsoleDeviceTest, EveryWayOutGivesTheConsoleBack) {
  const struct {
    const char* Name;
    RunEnd End;
    bool LastFrameStays;
  } cases[] = {{"normal", RunEnd{EndKind::Normal, 0, 0}, true},
               {"Ctrl-Break", RunEnd{EndKind::Break, 255, 0}, true},
               {"stopped", RunEnd{EndKind::Signal, 0, StopOnClose}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Prepare();
    {
      ConsoleDevice device(Input, Output);
      Screen screen;
      device.LoadScreen(screen);
      screen.Cells[4][0] = Cell{'^', 0x07};
      screen.Cells[4][1] = Cell{'C', 0x07};
      screen.CursorColumn = 1;
      screen.CursorRow = 6;
      screen.ShapeStart = 0x20;
      device.Draw(screen);
      Type({KeyRecord('A', L'a')});
      device.Finish(screen, c.End, "^C\r\n", screen);
      if (c.LastFrameStays) {
        EXPECT_EQ(TextAt(Output, 0, 4, 2), L"^C");
        EXPECT_EQ(CursorOf(Output).Y, 5);
      } else {
        EXPECT_TRUE(OperatorScreenShown());
        EXPECT_EQ(CursorOf(Output).X, 4);
        EXPECT_EQ(CursorOf(Output).Y, 2);
      }
    }
    DWORD waiting = 1;
    GetNumberOfConsoleInputEvents(Input, &waiting);
    EXPECT_EQ(waiting, 0u) << "keys typed ahead are not left for the shell";
    DWORD mode = 0;
    GetConsoleMode(Input, &mode);
    EXPECT_EQ(mode, OperatorInputMode);
    GetConsoleMode(Output, &mode);
    EXPECT_EQ(mode, OperatorOutputMode);
    CONSOLE_CURSOR_INFO cursor{};
    GetConsoleCursorInfo(Output, &cursor);
    EXPECT_EQ(cursor.dwSize, OperatorCursorSize);
    EXPECT_TRUE(cursor.bVisible);
  }
}

// The operator's cursor below the 25 rows that the model covers (a taller window): the run gives
// the screen back as found and says farewell below that cursor.
TEST_F(ConsoleDeviceTest, FarewellBelowACursorBeyondTheModel) {
  SetConsoleCursorPosition(Output, COORD{0, 27});
  ConsoleDevice device(Input, Output);
  Screen screen;
  device.LoadScreen(screen);
  EXPECT_EQ(screen.CursorRow, 25);
  screen.Cells[0][0] = Cell{'#', 0x4E};
  device.Draw(screen);
  device.Finish(screen, RunEnd{}, "\r\nThank you for using TOLVANE!\r\n", screen);
  EXPECT_TRUE(OperatorScreenShown(100, 28));
  EXPECT_EQ(TextAt(Output, 0, 28, 28), L"Thank you for using TOLVANE!");
  EXPECT_EQ(CursorOf(Output).X, 0);
  EXPECT_EQ(CursorOf(Output).Y, 29);
}

// A console that cannot give its cells back: the run draws on a buffer of its own and leaves the
// operator's untouched, then says farewell (or "^C") below the operator's cursor; a stop says
// nothing.
TEST_F(ConsoleDeviceTest, TheAlternateBufferLeavesTheOperatorsScreenAlone) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "normal");
    Prepare();
    ConsoleOptions options;
    options.ForceAlternate = true;
    ConsoleDevice device(Input, Output, options);
    Screen screen;
    device.LoadScreen(screen);
    ASSERT_TRUE(device.OnAlternateBuffer());
    EXPECT_EQ(screen.Cells[0][0].Character, ' ');
    screen.Cells[0][0] = Cell{'#', 0x4E};
    device.Draw(screen);
    const HANDLE shown =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(SameInfo(CellAt(shown, 0, 0), Info(L'#', 0x4E)))
        << "the active buffer holds the frame";
    CloseHandle(shown);
    EXPECT_TRUE(OperatorScreenShown());
    device.Finish(screen, stopped ? RunEnd{EndKind::Signal, 0, StopOnClose} : RunEnd{},
                  "\r\nThank you for using TOLVANE!\r\n", screen);
    EXPECT_FALSE(device.OnAlternateBuffer());
    const HANDLE back =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(SameInfo(CellAt(back, 0, 0), OperatorCell(0, 0, 0)))
        << "the operator's buffer is active again";
    CloseHandle(back);
    if (stopped) {
      EXPECT_TRUE(OperatorScreenShown());
      EXPECT_EQ(CursorOf(Output).Y, 2);
    } else {
      EXPECT_TRUE(OperatorScreenShown(100, 3));
      EXPECT_EQ(TextAt(Output, 0, 3, 28), L"Thank you for using TOLVANE!");
      EXPECT_EQ(CursorOf(Output).Y, 4);
    }
  }
}

// What the console reports of itself and the cells it holds choose the buffer: a pseudo-console,
// virtual terminal processing on, or a cell one CHAR_INFO cannot carry gets the program a buffer
// of its own, and every cell of the operator's (the odd one too) stays as it was, with the
// farewell below the operator's cursor; a classic window with plain cells is read back.
TEST_F(ConsoleDeviceTest, TheConsolesReportAndCellsChooseTheBuffer) {
  constexpr DWORD mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  struct Case {
    const char* What;
    ConsoleReport Report;
    bool Replacement;  // a replacement character at column 10 of the window's row 5
    BufferChoice Expected;
  };
  const Case cases[] = {
      {"classic window", {true, true, mode}, false, BufferChoice::ReadBack},
      {"pseudo-console", {true, false, mode}, false, BufferChoice::PseudoConsole},
      {"VT processing on",
       {true, true, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING},
       false,
       BufferChoice::VirtualTerminal},
      {"a replacement character", {true, true, mode}, true, BufferChoice::BeyondCell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Prepare();
    const CHAR_INFO odd = Info(0xFFFD, 0x2F);
    SMALL_RECT at{10, 4, 10, 4};
    if (c.Replacement) {
      ASSERT_TRUE(WriteConsoleOutputW(Output, &odd, COORD{1, 1}, COORD{0, 0}, &at));
    }
    ConsoleOptions options;
    options.Report = c.Report;
    ConsoleDevice device(Input, Output, options);
    Screen screen;
    device.LoadScreen(screen);
    EXPECT_EQ(device.Buffer(), c.Expected);
    EXPECT_EQ(device.OnAlternateBuffer(), c.Expected != BufferChoice::ReadBack);
    screen.Cells[0][0] = Cell{'#', 0x4E};
    device.Draw(screen);
    device.Finish(screen, RunEnd{}, "\r\nThank you for using TOLVANE!\r\n", screen);
    if (c.Expected == BufferChoice::ReadBack) {
      EXPECT_TRUE(SameInfo(CellAt(Output, 0, 0), Info(L'#', 0x4E)))
          << "the last frame stays on the operator's buffer";
      continue;
    }
    for (int y : {0, 1, 2, 4}) {
      for (int x = 0; x < 100; ++x) {
        const CHAR_INFO expected = c.Replacement && x == 10 && y == 4 ? odd : OperatorCell(x, y, 0);
        ASSERT_TRUE(SameInfo(CellAt(Output, x, y), expected)) << "cell " << x << "," << y;
      }
    }
    EXPECT_EQ(TextAt(Output, 0, 3, 28), L"Thank you for using TOLVANE!");
  }
}

// A console on the input and a pipe on the output (tolv_up.exe > log.txt): the stream device, with
// the console neither editing nor echoing the line; the program echoes it to the output. At the
// end the console's mode is as found and the keys typed past the reply are gone.
TEST_F(ConsoleDeviceTest, AConsoleOnTheInputOfTheStream) {
  HANDLE outRead = nullptr, outWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&outRead, &outWrite, nullptr, 1 << 16));
  {
    HandleStream stream;
    StreamDevice device(HandleStreamPort(stream, Input, outWrite, outWrite));
    EXPECT_EQ(InputMode(), static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    Start(device, StillPlatform());
    Type({KeyRecord('N', L'n'), KeyRecord('O', L'o'), KeyRecord(VK_BACK, L'\b'),
          KeyRecord('K', L'k'), KeyRecord(VK_RETURN, L'\r'), KeyRecord('X', L'x')});
    EXPECT_EQ(ReadLine(), "nk");
    End(RunEnd{});
  }
  EXPECT_EQ(InputMode(), OperatorInputMode);
  DWORD waiting = 1;
  GetNumberOfConsoleInputEvents(Input, &waiting);
  EXPECT_EQ(waiting, 0u);
  CloseHandle(outWrite);
  std::string out;
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) && got > 0)
    out.append(buffer, got);
  CloseHandle(outRead);
  EXPECT_EQ(out, "no\b \bk\r\n");
}

// Where no sound device answers (wine's test prefix has none), the tone is the console's bell.
TEST_F(ConsoleDeviceTest, ToneWithoutASoundDeviceIsTheBell) {
  ConsoleDevice device(Input, Output);
  Screen screen;
  device.LoadScreen(screen);
  device.Tone(1000);
  device.Tone(0);
  EXPECT_EQ(device.ToneRefused(), waveOutGetNumDevs() == 0);
  EXPECT_TRUE(OperatorScreenShown()) << "the bell writes no cell";
}

}  // namespace
}  // namespace windows
