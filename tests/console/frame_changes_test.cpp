// What the console tells a device changed since the frame before: every row it leaves out is the
// frame before's row, moved as the whole screen moved; and scrolls of the whole screen are told
// as moves, with only the rows they bring in as changed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/console.h"
#include "console/test_device.h"

namespace console {
namespace {

void Scroll(std::uint8_t service, int lines, int top, int left, int bottom, int right) {
  VideoRegisters r;
  r.AH = service;
  r.AL = static_cast<std::uint8_t>(lines);
  r.BH = 0x1F;
  r.CH = static_cast<std::uint8_t>(top);
  r.CL = static_cast<std::uint8_t>(left);
  r.DH = static_cast<std::uint8_t>(bottom);
  r.DL = static_cast<std::uint8_t>(right);
  VideoRequest(r);
}

// Every frame after the first: the rows it does not name are the frame before's, moved.
::testing::AssertionResult RowsLeftOutAreTheMovedFrameBefore(const TestDevice& device) {
  if (device.FrameChangeLog.size() != device.Frames.size())
    return ::testing::AssertionFailure() << "a frame came without its changes";
  if (device.FrameChangeLog.empty()) return ::testing::AssertionFailure() << "no frame";
  if (device.FrameChangeLog[0].Rows != FrameChanges::AllRows)
    return ::testing::AssertionFailure() << "the first frame names only some rows";
  for (std::size_t k = 1; k < device.Frames.size(); ++k) {
    const FrameChanges& changes = device.FrameChangeLog[k];
    for (int row = 0; row < Rows; ++row) {
      if (changes.RowChanged(row)) continue;
      const int from = row - changes.Moved;
      if (from < 0 || from >= Rows ||
          device.Frames[k].Cells[row] != device.Frames[k - 1].Cells[from])
        return ::testing::AssertionFailure()
               << "frame " << k << ": row " << row << " is left out (moved " << changes.Moved
               << ") but is not row " << from << " of the frame before";
    }
  }
  return ::testing::AssertionSuccess();
}

// Random text (glyphs, CR, LF, BS), cursor moves, scrolls of every kind of window (the whole
// screen with and without the kept row among them), cell writes of every length, and frames in
// between at clock reads.
TEST(FrameChanges, EveryRowLeftOutIsTheFrameBeforesRowMovedAsTheScreenMoved) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    TestDevice device;
    device.Initial = BlankScreen(0x07, 1, 1 + below(Rows));
    Start(device);
    for (int step = 0; step < 400; ++step) {
      switch (below(6)) {
        case 0: {
          std::string text;
          for (int n = below(120); n > 0; --n) {
            constexpr char Controls[] = "\r\n\b";
            text += below(8) == 0 ? Controls[below(3)] : static_cast<char>('A' + below(26));
          }
          SetTextColor(static_cast<std::uint8_t>(below(16)));
          WriteText(text);
          break;
        }
        case 1:
          MoveCursor(1 + below(Columns), 1 + below(Rows));
          break;
        case 2: {
          // Half of them of the whole width from the top, down to row 24 or 25 (from 0).
          const bool whole = below(2) == 0;
          const int top = whole ? 0 : below(ModelRows);
          const int left = whole ? 0 : below(Columns);
          const int bottom = whole ? Rows - 1 + below(2) : below(ModelRows);
          const int right = whole ? Columns - 1 : below(Columns);
          Scroll(below(2) == 0 ? 0x06 : 0x07, below(4) == 0 ? below(30) : 1 + below(2), top, left,
                 bottom, right);
          break;
        }
        case 3: {
          VideoRegisters r;
          r.AH = 0x09;
          r.AL = static_cast<std::uint8_t>('a' + below(26));
          r.BL = static_cast<std::uint8_t>(below(256));
          const int count = below(3) == 0 ? below(2100) : below(100);
          r.CH = static_cast<std::uint8_t>(count >> 8);
          r.CL = static_cast<std::uint8_t>(count);
          VideoRequest(r);
          break;
        }
        default:
          ReadClock();
          break;
      }
    }
    ReadClock();
    End(RunEnd{});
    EXPECT_GT(device.Frames.size(), 50u);
    EXPECT_TRUE(RowsLeftOutAreTheMovedFrameBefore(device));
  }
}

// A step of the title's sweep, a scroll of the whole screen and a row written at the top, is told
// as a move of one row and that row; so is a line feed on the last row, and a scroll up, with the
// row it brings in.
TEST(FrameChanges, AScrollOfTheWholeScreenIsToldAsAMoveWithOnlyTheRowsItBringsIn) {
  TestDevice device;
  device.Initial = BlankScreen(0x07, 1, 25);
  Start(device);
  ReadClock();
  Scroll(0x07, 1, 0, 0, ModelRows - 1, Columns - 1);
  MoveCursor(1, 1);
  WriteLine("banner");
  ReadClock();
  Scroll(0x06, 1, 0, 0, ModelRows - 1, Columns - 1);
  ReadClock();
  MoveCursor(1, 25);
  WriteText("\r\nfarewell");
  ReadClock();
  Scroll(0x06, 2, 0, 0, Rows - 1, Columns - 1);
  Scroll(0x07, 1, 0, 0, Rows - 1, Columns - 1);
  ReadClock();
  End(RunEnd{});
  // The scroll down shows the scroll up's frame first, as every scroll shows the step before it.
  ASSERT_EQ(device.FrameChangeLog.size(), 6u);
  const auto rows = [](std::initializer_list<int> list) {
    std::uint32_t bits = 0;
    for (const int r : list) bits |= std::uint32_t{1} << r;
    return bits;
  };
  EXPECT_EQ(device.FrameChangeLog[1].Moved, 1);
  EXPECT_EQ(device.FrameChangeLog[1].Rows, rows({0, 1}));  // the banner's row, the cursor's
  EXPECT_EQ(device.FrameChangeLog[2].Moved, -1);
  EXPECT_EQ(device.FrameChangeLog[2].Rows, rows({24}));
  EXPECT_EQ(device.FrameChangeLog[3].Moved, -1);
  EXPECT_EQ(device.FrameChangeLog[3].Rows, rows({23, 24}));
  EXPECT_EQ(device.FrameChangeLog[4].Moved, -2);
  EXPECT_EQ(device.FrameChangeLog[4].Rows, rows({23, 24}));
  EXPECT_EQ(device.FrameChangeLog[5].Moved, 1);
  EXPECT_EQ(device.FrameChangeLog[5].Rows, rows({0}));
  EXPECT_TRUE(RowsLeftOutAreTheMovedFrameBefore(device));
}

}  // namespace
}  // namespace console
