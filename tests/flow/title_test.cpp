// The title animation: the bar on row 1, the banner sweep down and the empty sweep back up.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/frame_pacing.h"
#include "flow/flow.h"
#include "tests/flow/watch_device.h"

namespace flow {
namespace {

const std::string Banner =
    " Velmorix  Velmoorix  Velmoorix  Velmoorix  Velmoorix  Velmoorix  Velmoorix";

// Row 1 holds the title bar in 4Eh: the title, 39 blanks, a 20-character notice, one blank.
void ExpectTitleBar(const console::Screen& s, int row) {
  EXPECT_EQ(console::RowText(s, row, 1, 20), TitleText) << "row " << row;
  EXPECT_EQ(console::RowText(s, row, 21, 59), std::string(39, ' ')) << "row " << row;
  EXPECT_NE(console::RowText(s, row, 60, 79), std::string(20, ' ')) << "the credit notice";
  EXPECT_EQ(CellOf(s, 60, row).Character, ' ') << "the notice is padded on the left";
  EXPECT_NE(CellOf(s, 61, row).Character, ' ');
  EXPECT_NE(CellOf(s, 79, row).Character, ' ');
  EXPECT_EQ(CellOf(s, 80, row).Character, ' ');
  EXPECT_TRUE(AttributeRun(s, row, 1, 80, 0x4E)) << "row " << row;
}

class TitleTest : public ::testing::Test {
 protected:
  // A fresh device and console on `initial`.
  void StartOn(const console::Screen& initial) {
    device = {};
    device.Initial = initial;
    console::Start(device);
    device.Started();
  }
  WatchDevice device;
};

struct StartCase {
  const char* Name;
  console::Screen Screen;
  std::uint8_t Colour, Background;  // set after start-up
};

// `s` with the row kept below the screen full of marks.
console::Screen WithKeptRow(console::Screen s) {
  s.Cells[console::Rows].fill(console::Cell{'K', 0x5C});
  return s;
}

// `s` with the cursor hidden.
console::Screen Hidden(console::Screen s) {
  s.ShapeStart = 0xFF;
  s.ShapeEnd = 0xFF;
  return s;
}

TEST_F(TitleTest, EndsTheSameWhateverCameBefore) {
  const StartCase cases[] = {
      {"blank grey screen, cursor home", console::BlankScreen(0x07, 1, 1), 7, 0},
      {"patterned screen, cursor bottom right, blinking white on grey", PatternScreen(80, 25), 31,
       7},
      {"kept row full, cursor mid-screen, hidden", Hidden(WithKeptRow(PatternScreen(40, 12))), 0,
       4},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartOn(c.Screen);
    console::SetTextColor(c.Colour);
    console::SetTextBackground(c.Background);
    ShowTitle();
    const console::Screen& s = console::View();
    ExpectTitleBar(s, 1);
    for (int r = 2; r <= console::Rows; ++r)
      EXPECT_TRUE(BlankRun(s, r, 1, 80, 0x01)) << "row " << r;
    EXPECT_EQ(s.CursorColumn, 1);
    EXPECT_EQ(s.CursorRow, 2);
    EXPECT_EQ(s.TextAttribute, 0x02);
    EXPECT_EQ(console::Counters().VideoRequests[0x07], 25);
    EXPECT_EQ(console::Counters().VideoRequests[0x06], 25);
  }
}

// The screen just before the first scroll: the bar is on row 1 and nothing else has moved,
// though the cursor began on row 25.
TEST_F(TitleTest, TitleBarNeverScrollsTheScreen) {
  const console::Screen start = PatternScreen(80, 25);
  StartOn(start);
  ShowTitle();
  ASSERT_EQ(device.BeforeScroll.size(), 50u);
  const console::Screen& s = device.BeforeScroll[0];
  ExpectTitleBar(s, 1);
  for (int r = 2; r <= console::Rows; ++r) {
    EXPECT_EQ(console::RowText(s, r), console::RowText(start, r)) << "row " << r;
  }
  EXPECT_EQ(s.CursorColumn, 1);
  EXPECT_EQ(s.CursorRow, 3);
}

// After k banner lines, rows 1..k hold banners in 02h with columns 76 to 80 blank in 01h, the
// bar stands on row k + 1 and the former screen follows it, pushed down k rows.
TEST_F(TitleTest, BannerSweepPushesTheBarAndTheScreenDownARowAStep) {
  const console::Screen start = PatternScreen(5, 5);
  StartOn(start);
  ShowTitle();
  ASSERT_EQ(device.BeforeScroll.size(), 50u);
  for (int k = 1; k <= 25; ++k) {
    SCOPED_TRACE("after banner line " + std::to_string(k));
    const console::Screen& s = device.BeforeScroll[k];
    for (int r = 1; r <= k; ++r) {
      EXPECT_EQ(console::RowText(s, r, 1, 75), Banner) << "row " << r;
      EXPECT_TRUE(AttributeRun(s, r, 1, 75, 0x02)) << "row " << r;
      EXPECT_TRUE(BlankRun(s, r, 76, 80, 0x01)) << "row " << r;
    }
    if (k < 25) ExpectTitleBar(s, k + 1);
    for (int r = k + 2; r <= 25; ++r) {
      EXPECT_EQ(console::RowText(s, r), console::RowText(start, r - k)) << "row " << r;
    }
    EXPECT_EQ(s.CursorColumn, 1);
    EXPECT_EQ(s.CursorRow, 2);
  }
}

// True when two screens show the same cells and cursor.
bool SameScreen(const console::Screen& a, const console::Screen& b) {
  for (int r = 0; r < console::ModelRows; ++r) {
    for (int c = 0; c < console::Columns; ++c) {
      const console::Cell& x = a.Cells[r][c];
      const console::Cell& y = b.Cells[r][c];
      if (x.Character != y.Character || x.Attribute != y.Attribute) return false;
    }
  }
  return a.CursorColumn == b.CursorColumn && a.CursorRow == b.CursorRow &&
         a.ShapeStart == b.ShapeStart && a.ShapeEnd == b.ShapeEnd;
}

// Every frame the animation shows is a screen that its steps made, in order, a display refresh
// apart: the bar over the operator's screen first, then the bar and the banners as each step left
// them (never a scrolled screen without its new banner line), then the up-scrolls one by one.
TEST_F(TitleTest, EveryFrameIsTheScreenAStepLeft) {
  const console::Screen start = PatternScreen(30, 20);
  StartOn(start);
  ShowTitle();
  ASSERT_EQ(device.BeforeScroll.size(), 50u);
  ASSERT_EQ(device.Frames.size(), 50u) << "one frame at each scroll request";
  for (std::size_t i = 0; i < device.Frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_TRUE(SameScreen(device.Frames[i], device.BeforeScroll[i]));
    if (i > 0) {
      EXPECT_GE(device.FrameNs[i] - device.FrameNs[i - 1], console::ScrollFrameGapNs);
    }
  }
  const console::Screen& first = device.Frames[0];
  ExpectTitleBar(first, 1);
  EXPECT_EQ(console::RowText(first, 2), console::RowText(start, 2))
      << "the operator's screen below the bar";
  for (int k = 1; k <= 25; ++k) {
    SCOPED_TRACE("frame after banner line " + std::to_string(k));
    EXPECT_EQ(console::RowText(device.Frames[k], 1, 1, 75), Banner)
        << "the newest banner is on row 1";
    if (k < 25) {
      ExpectTitleBar(device.Frames[k], k + 1);
    }
  }
}

// The up-sweep raises the bar from below the screen one row a step and brings in blank rows.
TEST_F(TitleTest, UpSweepRaisesTheBarFromBelowTheScreen) {
  StartOn(PatternScreen(5, 5));
  ShowTitle();
  ASSERT_EQ(device.BeforeScroll.size(), 50u);
  for (int k = 1; k < 25; ++k) {  // BeforeScroll[25 + k]: after k up-scrolls
    SCOPED_TRACE("after up-scroll " + std::to_string(k));
    const console::Screen& s = device.BeforeScroll[25 + k];
    EXPECT_EQ(console::RowText(s, 25 - k, 1, 75), Banner);
    ExpectTitleBar(s, 26 - k);
    for (int r = 27 - k; r <= 25; ++r) EXPECT_TRUE(BlankRun(s, r, 1, 80, 0x01)) << "row " << r;
  }
}

}  // namespace
}  // namespace flow
