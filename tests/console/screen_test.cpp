// The screen model: text output, wrapping and scrolling, colours, and the video requests.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/test_device.h"

namespace console {
namespace {

// A scroll of the whole width by one row, up (06h) or down (07h), down to row `bottom` (from 0).
void ScrollOneRow(std::uint8_t service, std::uint8_t bottom) {
  VideoRegisters scroll;
  scroll.AH = service;
  scroll.AL = 1;
  scroll.DH = bottom;
  scroll.DL = 79;
  VideoRequest(scroll);
}

class ScreenTest : public ::testing::Test {
 protected:
  void StartOn(const Screen& initial) {
    device.Initial = initial;
    Start(device);
  }
  void SetUp() override { StartOn(BlankScreen(0x07)); }
  const Cell& At(int column, int row) { return View().Cells[row - 1][column - 1]; }
  TestDevice device;
};

struct TextCase {
  const char* Name;
  int Column, Row;  // cursor before
  std::string Text;
  int EndColumn, EndRow;
  int Scrolls;  // how many rows the visible screen moved up
};

// Column 80 of row 1 is marked so that scrolling shows; the text is written in attribute 1Eh.
TEST_F(ScreenTest, WriteTextMovesTheCursorAndScrollsAtRow25) {
  const TextCase cases[] = {
      {"plain glyphs", 1, 1, "abc", 4, 1, 0},
      {"CR goes to column 1", 10, 5, "x\r", 1, 5, 0},
      {"LF goes down and keeps the column", 10, 5, "\n", 10, 6, 0},
      {"BS stops at column 1", 2, 3, "\b\b\b", 1, 3, 0},
      {"column 80 wraps at once", 80, 4, "z", 1, 5, 0},
      {"80 characters and CR LF advance two rows", 1, 7, std::string(80, 'q') + "\r\n", 1, 9, 0},
      {"LF on row 25 scrolls", 5, 25, "\n", 5, 25, 1},
      {"column 80 of row 25 scrolls at once", 80, 25, "!", 1, 25, 1},
      {"two line ends on row 25 scroll twice", 1, 25, "\r\nfarewell\r\n", 1, 25, 2},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Screen start = BlankScreen(0x07, c.Column, c.Row);
    start.Cells[0][79] = Cell{'M', 0x4F};
    StartOn(start);
    SetTextColor(0x0E);
    SetTextBackground(1);
    WriteText(c.Text);
    EXPECT_EQ(CursorColumn(), c.EndColumn);
    EXPECT_EQ(CursorRow(), c.EndRow);
    if (c.Scrolls == 0) {
      EXPECT_EQ(At(80, 1).Character, 'M');
    } else {
      EXPECT_EQ(At(80, 1).Character, ' ');
      EXPECT_EQ(At(80, 25).Attribute, 0x1E) << "the row brought in is blank in TextAttribute";
    }
  }
}

TEST_F(ScreenTest, GlyphsTakeTextAttributeAndControlBytesOtherThanTheFourAreGlyphs) {
  SetTextColor(0x0C);
  WriteText(std::string("A\x01\x1a\xff", 4));
  EXPECT_EQ(RowText(View(), 1, 1, 4), std::string("A\x01\x1a\xff", 4));
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(At(c, 1).Attribute, 0x0C);
  WriteText("\a");
  EXPECT_EQ(device.Bells, 1);
  EXPECT_EQ(CursorColumn(), 5) << "BEL does not move the cursor";
}

TEST_F(ScreenTest, TitleBarOfEightyCharactersNeverScrollsFromRowOne) {
  Screen start = BlankScreen(0x07, 1, 1);
  start.Cells[1][0] = Cell{'k', 0x07};
  StartOn(start);
  WriteLine(std::string(80, 'T'));
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(At(1, 2).Character, 'k') << "row 2 is not written";
}

TEST_F(ScreenTest, TextScrollingLeavesTheKeptRowAlone) {
  Screen start = BlankScreen(0x07, 1, 25);
  start.Cells[Rows][0] = Cell{'K', 0x4E};
  StartOn(start);
  WriteText("\n\n\n");
  EXPECT_EQ(View().Cells[Rows][0].Character, 'K');
}

TEST_F(ScreenTest, SetTextColorAndBackgroundKeepTheOtherBits) {
  struct Case {
    std::uint8_t Before;
    bool Background;
    std::uint8_t Value;
    std::uint8_t After;
  };
  const Case cases[] = {
      {0x4E, false, 2, 0x42},       // colour 0-15: foreground, blink off, background kept
      {0xC7, false, 15, 0x4F},      // blink cleared
      {0x17, false, 16 + 3, 0x93},  // 16-255: foreground mod 16, blink on
      {0x17, false, 255, 0x9F},
      {0x8E, true, 4, 0xCE},  // background only, blink and foreground kept
      {0x4E, true, 0, 0x0E},
      {0x0E, true, 12, 0x4E},  // background mod 8
  };
  for (const Case& c : cases) {
    Screen start = BlankScreen(c.Before);
    StartOn(start);
    // Start-up clears the blink bit; put the byte back as the case wants it.
    if (c.Before & 0x80) SetTextColor(static_cast<std::uint8_t>(16 + (c.Before & 0x0F)));
    ASSERT_EQ(View().TextAttribute, c.Before);
    if (c.Background) {
      SetTextBackground(c.Value);
    } else {
      SetTextColor(c.Value);
    }
    EXPECT_EQ(View().TextAttribute, c.After) << int(c.Before) << " " << int(c.Value);
  }
}

TEST_F(ScreenTest, StartTakesTheAttributeUnderTheCursorWithoutBlink) {
  Screen start = BlankScreen(0x07, 10, 12);
  start.Cells[11][9].Attribute = 0x9C;
  StartOn(start);
  EXPECT_EQ(View().TextAttribute, 0x1C);
  EXPECT_EQ(CursorColumn(), 10);
  EXPECT_EQ(CursorRow(), 12);
}

TEST_F(ScreenTest, MoveCursorIgnoresPlacesOffTheScreen) {
  MoveCursor(40, 12);
  for (auto [c, r] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, 300}}) {
    MoveCursor(c, r);
    EXPECT_EQ(CursorColumn(), 40);
    EXPECT_EQ(CursorRow(), 12);
  }
  MoveCursor(80, 25);
  EXPECT_EQ(CursorColumn(), 80);
  EXPECT_EQ(CursorRow(), 25);
}

VideoRegisters Scroll(std::uint8_t ah, std::uint8_t lines, std::uint8_t fill, std::uint8_t top,
                      std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  VideoRegisters r;
  r.AH = ah;
  r.AL = lines;
  r.BH = fill;
  r.CH = top;
  r.CL = left;
  r.DH = bottom;
  r.DL = right;
  return r;
}

// Each row's first cell carries its row number, so moved rows can be told apart.
Screen NumberedRows() {
  Screen s = BlankScreen(0x07);
  for (int r = 0; r < ModelRows; ++r)
    s.Cells[r][0] = Cell{static_cast<std::uint8_t>('A' + r), 0x07};
  return s;
}

TEST_F(ScreenTest, ScrollRequestsMoveTheWindowAndFillFreedRows) {
  StartOn(NumberedRows());
  VideoRegisters down = Scroll(0x07, 1, 0x01, 0, 0, 24, 79);
  VideoRequest(down);
  EXPECT_EQ(At(1, 1).Character, ' ');
  EXPECT_EQ(At(1, 1).Attribute, 0x01);
  EXPECT_EQ(At(1, 2).Character, 'A');
  EXPECT_EQ(At(1, 25).Character, 'A' + 23) << "row 25 of the screen lost, window ends at row 24";

  StartOn(NumberedRows());
  VideoRegisters up = Scroll(0x06, 2, 0x30, 5, 0, 9, 79);
  VideoRequest(up);
  EXPECT_EQ(At(1, 6).Character, 'A' + 7);
  EXPECT_EQ(At(1, 8).Character, 'A' + 9);
  EXPECT_EQ(At(1, 9).Attribute, 0x30);
  EXPECT_EQ(At(1, 11).Character, 'A' + 10) << "rows outside the window stay";

  StartOn(NumberedRows());
  VideoRegisters partial = Scroll(0x06, 1, 0x01, 0, 10, 24, 19);
  VideoRequest(partial);
  EXPECT_EQ(At(1, 1).Character, 'A') << "columns outside the window stay";

  StartOn(NumberedRows());
  VideoRegisters clear = Scroll(0x06, 0, 0x47, 0, 0, 255, 255);
  VideoRequest(clear);
  for (int r = 1; r <= Rows; ++r) EXPECT_EQ(At(1, r).Attribute, 0x47);
}

// The title animation scrolls a window reaching row 25 from 0: the kept row holds what is pushed
// out at the bottom, and the up-scrolls bring it back.
TEST_F(ScreenTest, KeptRowBringsTheTitleBarBackToRowOne) {
  StartOn(BlankScreen(0x07));
  MoveCursor(1, 1);
  SetTextBackground(4);
  SetTextColor(14);
  WriteLine(std::string(80, 'T'));
  for (int i = 0; i < 25; ++i) {
    VideoRegisters down = Scroll(0x07, 1, 0x01, 0, 0, 25, 79);
    VideoRequest(down);
  }
  EXPECT_EQ(View().Cells[Rows][0].Character, 'T');
  for (int i = 0; i < 25; ++i) {
    VideoRegisters up = Scroll(0x06, 1, 0x01, 0, 0, 25, 79);
    VideoRequest(up);
  }
  EXPECT_EQ(RowText(View(), 1), std::string(80, 'T'));
  EXPECT_EQ(At(1, 1).Attribute, 0x4E);
  for (int r = 2; r <= Rows; ++r) {
    EXPECT_EQ(RowText(View(), r), std::string(80, ' '));
    EXPECT_EQ(At(80, r).Attribute, 0x01);
  }
}

TEST_F(ScreenTest, ReadAndWriteCellAtTheCursorWithoutMovingIt) {
  Screen start = BlankScreen(0x07);
  start.Cells[4][9] = Cell{'x', 0x5A};
  StartOn(start);
  MoveCursor(10, 5);
  VideoRegisters read;
  read.AH = 0x08;
  VideoRequest(read);
  EXPECT_EQ(read.AL, 'x');
  EXPECT_EQ(read.AH, 0x5A);

  VideoRegisters write;
  write.AH = 0x09;
  write.AL = 0xDB;
  write.BL = 0x8C;
  write.CL = 1;
  VideoRequest(write);
  EXPECT_EQ(At(10, 5).Character, 0xDB);
  EXPECT_EQ(At(10, 5).Attribute, 0x8C);
  EXPECT_EQ(At(11, 5).Character, ' ') << "one copy only";
  EXPECT_EQ(CursorColumn(), 10);

  MoveCursor(80, 25);
  write.CL = 5;
  VideoRequest(write);
  EXPECT_EQ(At(80, 25).Character, 0xDB);
  EXPECT_EQ(View().Cells[Rows][0].Character, ' ') << "never into the kept row";
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ScreenTest, CursorShapeRoundTripAndHiding) {
  VideoRegisters get;
  get.AH = 0x03;
  VideoRequest(get);
  const std::uint8_t start = get.CH, end = get.CL;

  VideoRegisters hide;
  hide.AH = 0x01;
  hide.CH = 0xFF;
  hide.CL = 0xFF;
  VideoRequest(hide);
  EXPECT_TRUE(CursorHidden(View()));

  VideoRegisters set;
  set.AH = 0x01;
  set.CH = start;
  set.CL = end;
  VideoRequest(set);
  VideoRegisters again;
  again.AH = 0x03;
  VideoRequest(again);
  EXPECT_EQ(again.CH, start);
  EXPECT_EQ(again.CL, end);
  EXPECT_FALSE(CursorHidden(View()));
}

TEST_F(ScreenTest, ToneUpTo18HzIsIgnored) {
  ToneOn(18);
  EXPECT_TRUE(device.Tones.empty());
  ToneOn(19);
  ToneOff();
  ASSERT_EQ(device.Tones.size(), 1u);
  EXPECT_EQ(device.Tones[0].Hz, 19u);
}

TEST_F(ScreenTest, BreakDuringAWriteEndsTheRunAndSilencesTheConsole) {
  device.BreakAtWrite = 2;
  WriteText("one");
  WriteText("two");
  EXPECT_TRUE(Ended());
  EXPECT_EQ(ExitCode(), BreakExitCode);
  EXPECT_EQ(device.TextLog, "one^C\r\n");
  EXPECT_EQ(device.FinishCode, BreakExitCode);
  EXPECT_EQ(device.FinishTrailing, "one^C\r\n");
  WriteText("three");
  MoveCursor(1, 1);
  EXPECT_EQ(device.TextLog, "one^C\r\n") << "nothing after the break";
  EXPECT_EQ(CursorRow(), 2);
}

// A line the operator must read goes on the screen while the run lasts; once the run is over,
// also where a break ends it at that very write, it goes to the platform's standard error with
// the program's name, and still does after the end.
TEST_F(ScreenTest, UrgentLinesOnceTheRunIsOverGoToThePlatformsStandardError) {
  WriteUrgentLine("on screen");
  EXPECT_EQ(device.TextLog, "on screen\r\n");
  EXPECT_EQ(device.ErrorLines, "");
  device.BreakAtWrite = 2;
  WriteUrgentLine("broken at");
  EXPECT_TRUE(Ended());
  EXPECT_EQ(device.ErrorLines, "tolv_up: broken at\n");
  WriteUrgentLine("later");
  EXPECT_EQ(device.ErrorLines, "tolv_up: broken at\ntolv_up: later\n");
  EXPECT_EQ(device.TextLog, "on screen\r\n^C\r\n") << "nothing on the screen after the break";
}

TEST_F(ScreenTest, StopSignalEndsTheRunWithoutWriting) {
  device.StopAtWrite = 1;
  device.StopSignal = 15;
  WriteText("x");
  EXPECT_TRUE(Ended());
  EXPECT_EQ(ExitCode(), 128 + 15);
  EXPECT_EQ(device.TextLog, "");
}

// An ended run keeps none of its platform calls: the date is the still platform's, never read
// through the run's device, which may be gone by then.
TEST(ConsoleRuns, AnEndedRunLeavesNoneOfItsPlatformCalls) {
  {
    TestDevice device;
    device.Date = CalendarDate{2031, 7, 9, 3};
    Start(device);
    EXPECT_EQ(ReadDate().Year, 2031);
    End(RunEnd{});
  }
  EXPECT_EQ(ReadDate().Year, CalendarDate{}.Year);
  EXPECT_EQ(ReadDate().Month, CalendarDate{}.Month);
}

// The console decides when the device is shown a frame: before each key read, at a clock read
// that follows a change, and at each scroll. Nothing else draws.
TEST_F(ScreenTest, FramesComeAtKeyReadsClockReadsAfterChangesAndScrolls) {
  WriteText("a");
  MoveCursor(5, 5);
  EXPECT_TRUE(device.Frames.empty()) << "writes and moves wait for the next frame";
  ReadClock();
  ASSERT_EQ(device.Frames.size(), 1u);
  EXPECT_EQ(device.Frames[0].Cells[0][0].Character, 'a');
  EXPECT_EQ(device.Frames[0].CursorColumn, 5);
  ReadClock();
  ReadDate();
  EXPECT_EQ(device.Frames.size(), 1u) << "nothing changed since the last frame";

  WriteText("b");
  MoveCursor(5, 5);
  ScrollOneRow(0x06, 24);
  ASSERT_EQ(device.Frames.size(), 2u) << "a scroll request is a frame at once";
  EXPECT_EQ(device.Frames[1].Cells[4][4].Character, 'b')
      << "the frame shows the screen before the scroll";
  ScrollOneRow(0x06, 24);
  EXPECT_EQ(device.Frames.size(), 3u) << "the first scroll's result";
  EXPECT_EQ(device.Frames[2].Cells[3][4].Character, 'b');

  VideoRegisters cell;
  cell.AH = 0x09;
  cell.AL = 'Z';
  cell.CL = 1;
  VideoRequest(cell);
  device.Type("k\r");
  EXPECT_EQ(ReadLine(), "k");
  ASSERT_EQ(device.Frames.size(), 5u) << "one frame before each of the two key reads";
  EXPECT_EQ(device.Frames[3].Cells[4][4].Character, 'Z');
  EXPECT_EQ(device.Frames[4].Cells[4][4].Character, 'k') << "the echo is shown before the next key";
}

// A device that a signal or a resize woke without a key is handed the frame again, even with
// nothing changed.
TEST_F(ScreenTest, AWakeWithoutAKeyDrawsTheFrameAgain) {
  device.Keys.emplace_back(Key{KeyKind::None, 0});
  device.Enter();
  EXPECT_EQ(ReadLine(), "");
  EXPECT_EQ(device.Frames.size(), 2u);
}

// Scroll frames follow each other no sooner than the display's refresh; a device that shows no
// frames is never paced.
TEST(ScreenPacing, ScrollFramesArePacedOnlyWhereFramesAreShown) {
  struct Teletype : TestDevice {
    bool ShowsFrames() const override { return false; }
  };
  for (bool shows : {true, false}) {
    SCOPED_TRACE(shows);
    TestDevice screenDevice;
    Teletype teletype;
    TestDevice& device = shows ? screenDevice : static_cast<TestDevice&>(teletype);
    Start(device);
    for (int i = 0; i < 50; ++i) ScrollOneRow(0x07, 25);
    if (shows) {
      EXPECT_EQ(device.Frames.size(), 50u);
      EXPECT_EQ(device.SleptNs, 49 * (1000000000LL / 70)) << "the first scroll goes at once";
    } else {
      EXPECT_TRUE(device.Frames.empty());
      EXPECT_EQ(device.SleptNs, 0);
    }
  }
}

// Work done between two scrolls counts toward the gap: only the rest of it is slept.
TEST_F(ScreenTest, TimeSpentBetweenScrollsIsNotSleptAgain) {
  ScrollOneRow(0x06, 25);
  device.MonotonicNs += 10000000;  // 10 ms of work
  ScrollOneRow(0x06, 25);
  EXPECT_EQ(device.SleptNs, 1000000000LL / 70 - 10000000);
  device.MonotonicNs += 50000000;  // longer than a refresh
  ScrollOneRow(0x06, 25);
  EXPECT_EQ(device.SleptNs, 1000000000LL / 70 - 10000000);
}

// The device is told how the run ended and the text written since the last screen-addressed
// operation: what a terminal prints below the operator's cursor.
TEST_F(ScreenTest, FinishGetsHowTheRunEndedAndTheTrailingText) {
  WriteText("before ");
  MoveCursor(1, 10);
  WriteLine("");
  WriteLine("Thank you");
  End(RunEnd{});
  EXPECT_EQ(device.FinishEnd.Kind, EndKind::Normal);
  EXPECT_EQ(device.FinishCode, 0);
  EXPECT_EQ(device.FinishTrailing, "\r\nThank you\r\n");
  EXPECT_EQ(device.FinishBeforeTrailing.CursorRow, 10) << "the model before the trailing text";
  EXPECT_EQ(RowText(device.FinishBeforeTrailing, 11, 1, 9), "         ");
  EXPECT_EQ(RowText(device.FinalScreen, 11, 1, 9), "Thank you");
  End(RunEnd{EndKind::Break, 0, 0});
  EXPECT_EQ(device.FinishCode, 0) << "only the first end counts";
}

TEST(RunEnds, ExitCodes) {
  EXPECT_EQ(ExitCodeOf(RunEnd{}), 0);
  EXPECT_EQ(ExitCodeOf(RunEnd{EndKind::Break, 0, 0}), 255);
  EXPECT_EQ(ExitCodeOf(RunEnd{EndKind::Signal, 0, 15}), 143);
}

}  // namespace
}  // namespace console
