// Saving and restoring the screen image: cells, rectangles, cursor position and cursor shape.
#include "screenkit/screen_image.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "console/console.h"
#include "console/test_device.h"

namespace screenkit {
namespace {

using console::Cell;
using console::Screen;

// Records, at every cursor move, where the cursor went and whether it was hidden.
struct MoveDevice : console::TestDevice {
  std::vector<std::pair<int, int>> Moves;
  std::vector<bool> HiddenAtMove;
  void Changed(const Screen& screen, console::Change what) override {
    if (what == console::Change::Cursor) {
      Moves.emplace_back(screen.CursorColumn, screen.CursorRow);
      HiddenAtMove.push_back(console::CursorHidden(screen));
    }
    TestDevice::Changed(screen, what);
  }
};

// A screen where every cell differs from its neighbours in character and attribute, with the
// cursor at 17, 9 in scan lines 3 to 12.
Screen PatternScreen() {
  Screen s = console::BlankScreen(0x07, 17, 9);
  for (int r = 1; r <= console::Rows; ++r) {
    for (int c = 1; c <= console::Columns; ++c) {
      s.Cells[r - 1][c - 1] = Cell{static_cast<std::uint8_t>(33 + (c * 7 + r * 3) % 90),
                                   static_cast<std::uint8_t>((c * 5 + r * 11) % 256)};
    }
  }
  s.ShapeStart = 3;
  s.ShapeEnd = 12;
  return s;
}

class ScreenImageTest : public ::testing::Test {
 protected:
  void SetUp() override { StartOn(PatternScreen()); }
  // A fresh device and console on `initial`.
  void StartOn(const Screen& initial) {
    device = {};
    device.Initial = initial;
    console::Start(device);
  }
  // The cell at 1-based `column`, `row` of the model.
  static const Cell& At(int column, int row) { return console::View().Cells[row - 1][column - 1]; }
  // Blanks every visible cell in `fill` without touching the cursor.
  static void ClearScreen(std::uint8_t fill) {
    console::VideoRegisters r;
    r.AH = 0x06;
    r.AL = 0;
    r.BH = fill;
    r.DH = 24;
    r.DL = 79;
    console::VideoRequest(r);
  }
  // Video requests with this AH since Start.
  static long Requests(int ah) { return console::Counters().VideoRequests[ah]; }
  MoveDevice device;
};

TEST_F(ScreenImageTest, CursorHelpersPackColumnLowRowHighAndShapeFirstLineLow) {
  CursorPos pos = 0;
  GetCursorPos(pos);
  EXPECT_EQ(pos, 0x0911);
  SetCursorPos(0x1850);  // column 80, row 24
  EXPECT_EQ(console::CursorColumn(), 80);
  EXPECT_EQ(console::CursorRow(), 24);
  SetCursorPos(0x1A05);  // row 26: off the screen, the cursor stays
  EXPECT_EQ(console::CursorRow(), 24);

  CursorShape shape = 0;
  GetCursorShape(shape);
  EXPECT_EQ(shape, 0x0C03);
  SetCursorShape(0x1201, 0x3408);  // only the low bytes count
  EXPECT_EQ(console::View().ShapeStart, 0x01);
  EXPECT_EQ(console::View().ShapeEnd, 0x08);
  SetCursorShape(shape);
  EXPECT_EQ(console::View().ShapeStart, 3);
  EXPECT_EQ(console::View().ShapeEnd, 12);
}

TEST_F(ScreenImageTest, FullSaveThenRestoreLeavesScreenCursorAndShapeAsTheyWere) {
  const Screen before = console::View();
  ScreenImage image;
  CursorPos pos = 0;
  SaveScreen(image, pos, 1, 1, 80, 25);
  EXPECT_EQ(pos, 0x0911);
  for (int c = 1; c <= 80; ++c) {
    for (int r = 1; r <= 25; ++r) {
      ASSERT_EQ(image.Characters[c - 1][r - 1], before.Cells[r - 1][c - 1].Character)
          << c << "," << r;
      ASSERT_EQ(image.Attributes[c - 1][r - 1], before.Cells[r - 1][c - 1].Attribute)
          << c << "," << r;
    }
  }
  // One move and one read a cell, and one more move that puts the cursor back.
  EXPECT_EQ(Requests(0x08), 2000);
  EXPECT_EQ(console::Counters().CursorMoves, 2001);

  RestoreScreen(image, pos, 1, 1, 80, 25);
  EXPECT_EQ(Requests(0x09), 1999);
  EXPECT_EQ(console::Counters().CursorMoves, 2001 + 2000);
  const Screen& after = console::View();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(after.Cells[r - 1][c - 1].Character, before.Cells[r - 1][c - 1].Character);
      ASSERT_EQ(after.Cells[r - 1][c - 1].Attribute, before.Cells[r - 1][c - 1].Attribute);
    }
  }
  EXPECT_EQ(after.CursorColumn, 17);
  EXPECT_EQ(after.CursorRow, 9);
  EXPECT_EQ(after.ShapeStart, 3);
  EXPECT_EQ(after.ShapeEnd, 12);
  // The cursor was hidden at every move, the last (back to its place) included.
  ASSERT_FALSE(device.HiddenAtMove.empty());
  for (bool hidden : device.HiddenAtMove) EXPECT_TRUE(hidden);
}

TEST_F(ScreenImageTest, CellsAreVisitedColumnByColumnThenTheCursorGoesBack) {
  ScreenImage image;
  CursorPos pos = 0;
  SaveScreen(image, pos, 2, 4, 3, 5);
  const std::vector<std::pair<int, int>> expected{{2, 4}, {2, 5}, {3, 4}, {3, 5}, {17, 9}};
  EXPECT_EQ(device.Moves, expected);
  device.Moves.clear();
  RestoreScreen(image, 0x0102, 79, 24, 80, 25);
  const std::vector<std::pair<int, int>> restored{{79, 24}, {79, 25}, {80, 24}, {2, 1}};
  EXPECT_EQ(device.Moves, restored) << "column 80 of row 25 is passed over";
}

struct RectCase {
  const char* Name;
  std::uint8_t FirstColumn, FirstRow, LastColumn, LastRow;
  int SavedCells;     // cells that SaveScreen reads
  int RestoredCells;  // cells that RestoreScreen writes
};

constexpr RectCase Rects[] = {
    {"whole screen", 1, 1, 80, 25, 2000, 1999},
    {"columns 1 to 79", 1, 1, 79, 25, 1975, 1975},
    {"rows 1 to 24", 1, 1, 80, 24, 1920, 1920},
    {"small inner block", 3, 2, 5, 4, 9, 9},
    {"column 80 alone", 80, 1, 80, 25, 25, 24},
    {"bottom-right cell alone", 80, 25, 80, 25, 1, 0},
    {"first column above last", 5, 1, 4, 25, 0, 0},
    {"first row above last", 1, 5, 80, 4, 0, 0},
    // Past the image's bounds: only the cells that the image holds are visited.
    {"beyond the screen", 0, 0, 255, 255, 2000, 1999},
};

// True when the cell lies in the case's rectangle as given, before any bound.
bool Inside(const RectCase& rc, int c, int r) {
  return c >= rc.FirstColumn && c <= rc.LastColumn && r >= rc.FirstRow && r <= rc.LastRow;
}

TEST_F(ScreenImageTest, SaveStoresOnlyTheRectangleAndAlwaysTheCursor) {
  for (const RectCase& rc : Rects) {
    SCOPED_TRACE(rc.Name);
    StartOn(PatternScreen());
    const Screen before = console::View();
    ScreenImage image;
    for (auto& column : image.Characters) column.fill(0xEE);
    for (auto& column : image.Attributes) column.fill(0xDD);
    CursorPos pos = 0;
    SaveScreen(image, pos, rc.FirstColumn, rc.FirstRow, rc.LastColumn, rc.LastRow);
    EXPECT_EQ(Requests(0x08), rc.SavedCells);
    EXPECT_EQ(pos, 0x0911);
    for (int c = 1; c <= 80; ++c) {
      for (int r = 1; r <= 25; ++r) {
        const Cell& cell = before.Cells[r - 1][c - 1];
        const bool in = Inside(rc, c, r);
        ASSERT_EQ(image.Characters[c - 1][r - 1], in ? cell.Character : 0xEE) << c << "," << r;
        ASSERT_EQ(image.Attributes[c - 1][r - 1], in ? cell.Attribute : 0xDD) << c << "," << r;
      }
    }
    EXPECT_EQ(console::CursorColumn(), 17);
    EXPECT_EQ(console::CursorRow(), 9);
    EXPECT_EQ(console::View().ShapeStart, 3);
    EXPECT_EQ(console::View().ShapeEnd, 12);
    EXPECT_EQ(Requests(0x01), 2) << "hidden, then given its shape back";
  }
}

// The image is saved whole, the screen is then cleared in 5Ah and the cursor moved away.
TEST_F(ScreenImageTest, RestoreWritesTheRectangleButNeverTheBottomRightCell) {
  for (const RectCase& rc : Rects) {
    SCOPED_TRACE(rc.Name);
    StartOn(PatternScreen());
    const Screen before = console::View();
    ScreenImage image;
    CursorPos pos = 0;
    SaveScreen(image, pos, 1, 1, 80, 25);
    ClearScreen(0x5A);
    console::MoveCursor(70, 3);
    const long shapesBefore = Requests(0x01);
    RestoreScreen(image, 0x1405, rc.FirstColumn, rc.FirstRow, rc.LastColumn, rc.LastRow);
    EXPECT_EQ(Requests(0x09), rc.RestoredCells);
    for (int c = 1; c <= 80; ++c) {
      for (int r = 1; r <= 25; ++r) {
        const bool restored = Inside(rc, c, r) && !(c == 80 && r == 25);
        const Cell expected = restored ? before.Cells[r - 1][c - 1] : Cell{' ', 0x5A};
        ASSERT_EQ(At(c, r).Character, expected.Character) << c << "," << r;
        ASSERT_EQ(At(c, r).Attribute, expected.Attribute) << c << "," << r;
      }
    }
    EXPECT_EQ(console::CursorColumn(), 5);
    EXPECT_EQ(console::CursorRow(), 20);
    EXPECT_EQ(console::View().ShapeStart, 3);
    EXPECT_EQ(console::View().ShapeEnd, 12);
    EXPECT_EQ(Requests(0x01) - shapesBefore, 2) << "hidden, then given its shape back";
  }
}

TEST_F(ScreenImageTest, RestoreKeepsTheShapeTheCursorHasNowEvenWhenHidden) {
  ScreenImage image;
  CursorPos pos = 0;
  SaveScreen(image, pos, 1, 1, 80, 25);
  SetCursorShape(0xFF, 0xFF);
  RestoreScreen(image, pos, 1, 1, 80, 25);
  EXPECT_TRUE(console::CursorHidden(console::View()));
  EXPECT_EQ(console::View().ShapeEnd, 0xFF);

  SetCursorShape(0, 13);  // a block cursor, not the one the screen was saved with
  RestoreScreen(image, pos, 1, 1, 80, 25);
  EXPECT_EQ(console::View().ShapeStart, 0);
  EXPECT_EQ(console::View().ShapeEnd, 13);
}

TEST_F(ScreenImageTest, SaveOfAHiddenCursorLeavesItHidden) {
  SetCursorShape(0x20, 0x07);  // bit 5 of the first line hides it too
  ScreenImage image;
  CursorPos pos = 0;
  SaveScreen(image, pos, 1, 1, 80, 25);
  EXPECT_EQ(console::View().ShapeStart, 0x20);
  EXPECT_EQ(console::View().ShapeEnd, 0x07);
}

}  // namespace
}  // namespace screenkit
